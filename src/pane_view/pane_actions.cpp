/*
 * Applies what the user did in a drawn pane. Changes to tabs, selection, cursor, sorting and
 * favorites are made directly, while dialogs, jobs and file work are only queued as requests in
 * the PaneOutcome for the caller. apply_pane_view_report is the entry point and runs the parts in
 * a fixed order: tab strip, toolbar, typed path, sort, then the listing. Listing row numbers are
 * checked against the tab's entries before use.
 */
#include "pane_view/pane_actions.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "entries/entry_icons.h"
#include "text/lang.h"
#include "entries/paths.h"
#include "quillops/operation.h"
#include "text/trim.h"

namespace quillmoor {

namespace {

bool in_list(const std::vector<fs::path>& list, const fs::path& p) {
  return std::any_of(list.begin(), list.end(), [&](const fs::path& q) { return path_equal(p, q); });
}

// The link itself is examined, so a dangling symlink still occupies its name. A status error
// counts as absent, which also lets the numbering loop in extract_here_destination end when no
// candidate can be examined.
bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}


void run_menu_action(Tab& tab, std::vector<fs::path>& favorites, PaneSide side, size_t i, PaneAction action,
                     PaneOutcome& out) {
  const fs::path path = tab.entries[i].path;
  const bool is_dir = tab.entries[i].is_dir;
  out.make_active = true;
  auto& req = out.requests;
  switch (action) {
    case PaneAction::Open: req.push_back(OpenEntry{side, path, is_dir}); break;
    case PaneAction::Edit: req.push_back(EditFile{side, path}); break;
    case PaneAction::Rename:
      req.push_back(RenameDialog{path, path_last_component(path).value_or(""), side});  // the exact bytes
      break;
    case PaneAction::Delete: req.push_back(ConfirmDeleteDialog{{path}, side, tab.remote.has_value()}); break;
    case PaneAction::Properties: {
      PropertiesDialog d{{path}, 0, 0, 0};
      // Counts the rows whose path equals the chosen one. A folder raises only the folder count,
      // so total_size covers files alone.
      for (const FileEntry& e : tab.entries) {
        if (e.is_parent || !path_equal(e.path, path)) continue;
        if (e.is_dir) {
          ++d.folders;
        } else {
          ++d.files;
          d.total_size += e.size;
        }
      }
      req.push_back(std::move(d));
      break;
    }
    case PaneAction::ToggleFavorite: {
      // Favorites are compared by components, so one stored as "/a/b/" is found for "/a/b" and
      // removed instead of being added twice.
      auto it = std::find_if(favorites.begin(), favorites.end(), [&](const fs::path& f) { return path_equal(f, path); });
      if (it != favorites.end())
        favorites.erase(it);
      else
        favorites.push_back(path);
      req.push_back(SaveConfig{});
      break;
    }
    case PaneAction::ExtractHere:
      // An archive path without a parent has no destination, and then no job is queued.
      if (auto dest = extract_here_destination(path)) req.push_back(extract_job_for(path, *dest));
      break;
    case PaneAction::ExtractTo:
      req.push_back(ExtractToPicker{path, tab.path, tr("Extract to", "Extraire vers")});
      break;
    case PaneAction::CompressVideo: req.push_back(CompressVideoJob{path}); break;
    case PaneAction::ConvertResize: {
      std::vector<fs::path> selected = tab.selected_paths();
      std::vector<fs::path> paths;
      // A click inside the selection means the whole selection, otherwise just the clicked entry.
      // From a selected picture, text file and folder, only the picture goes to the dialog. The
      // clicked entry alone is not filtered, as the menu offers this action for image files only.
      if (in_list(selected, path)) {
        for (const fs::path& p : selected) {
          std::error_code ec;
          // This follows symlinks, so a link to a picture is kept, while a folder with a picture's
          // extension is dropped. With the error code, an unreadable path is skipped instead of
          // throwing.
          if (!fs::is_regular_file(p, ec)) continue;
          std::string ext = name_extension(path_last_component(p).value_or(""));
          if (is_image_extension(ext)) paths.push_back(p);
        }
      } else {
        paths.push_back(path);
      }
      req.push_back(ConvertImagesDialog{std::move(paths)});
      break;
    }
    case PaneAction::None: break;
  }
}

}  // namespace

// The secondary click comes first and the menu action last, so selection and cursor are up to date
// when an action such as ConvertResize reads the selection.
void apply_pane_action(Tab& tab, std::vector<fs::path>& favorites, PaneSide side, bool ctrl, bool shift,
                       const ListingReport& listing, PaneOutcome& out) {
  const size_t n = tab.entries.size();
  if (listing.secondary_clicked) {
    out.make_active = true;
    size_t i = *listing.secondary_clicked;
    // A secondary click on a selected row keeps the selection, so the menu can act on all of it.
    // On another row it selects that row alone, and on the parent row it changes nothing.
    if (i < n && !tab.entries[i].is_parent && !tab.selection.contains(tab.entries[i].path)) {
      tab.selection.clear();
      tab.selection.insert(tab.entries[i].path);
      tab.cursor = i;
    }
  }
  if (listing.clicked) {
    out.make_active = true;
    size_t i = *listing.clicked;
    if (i < n) {
      const FileEntry& e = tab.entries[i];
      // The parent row is never selected and leaves the selection as it is, but the cursor still
      // moves to it below.
      if (e.is_parent) {
      } else if (ctrl) {
        tab.toggle_selection(e.path);
      } else if (shift) {
        // The range runs from the cursor to the clicked row in either direction and is added to
        // the selection: with the cursor at 5, a click on 2 adds rows 2 to 5. The cursor then
        // moves to 2, so the next range starts there. The upper bound is clamped because the
        // cursor may lie past the end of the list.
        size_t from = std::min(tab.cursor, i), to = std::min(std::max(tab.cursor, i), n - 1);
        for (size_t k = from; k <= to; ++k)
          if (!tab.entries[k].is_parent) tab.selection.insert(tab.entries[k].path);
      } else {
        tab.selection.clear();
        tab.selection.insert(e.path);
      }
      tab.cursor = i;
    }
  }
  if (listing.double_clicked) {
    out.make_active = true;
    size_t i = *listing.double_clicked;
    // The parent row is allowed here, unlike in selection: opening it is how a double click goes
    // up.
    if (i < n) out.requests.push_back(OpenEntry{side, tab.entries[i].path, tab.entries[i].is_dir});
  }
  if (listing.menu_action && listing.menu_action->second != PaneAction::None && listing.menu_action->first < n)
    run_menu_action(tab, favorites, side, listing.menu_action->first, listing.menu_action->second, out);
}

void apply_tab_strip_report(Pane& pane, const TabStripReport& r, bool show_hidden, PaneOutcome& out) {
  (void)show_hidden;  // Tab's constructor lists without hidden files, as a new tab does
  // The steps are ordered: a pin toggled in the same report already counts for the close test
  // below, and a new tab is made after any close.
  if (r.tab_to_activate) pane.show_tab(*r.tab_to_activate);
  if (r.pin_toggle && *r.pin_toggle < pane.tabs.size()) pane.tabs[*r.pin_toggle].pinned ^= true;
  if (r.tab_to_close && *r.tab_to_close < pane.tabs.size()) {
    size_t i = *r.tab_to_close;
    if (pane.tabs[i].pinned) {
      out.requests.push_back(SetStatus{tr("Tab pinned: cannot close it (click its pin to unpin it).",
                                          "Onglet epingle : impossible de le fermer (cliquez sur son epingle "
                                          "pour le detacher).")});
    } else if (pane.tabs.size() >= 2) {
      pane.remove_tab(i);
      // Keeps the active index within the shorter list: if it is still 2 with two tabs left, it
      // becomes 1.
      if (pane.active >= pane.tabs.size()) pane.active = pane.tabs.size() - 1;
    }
  }
  if (r.new_tab) pane.duplicate_tab();
  if (r.side_clicked) out.make_active = true;
}

void apply_sort_click(Tab& tab, SortColumn column, bool show_hidden) {
  // Clicking the current column flips its direction; another column starts ascending.
  if (tab.sort_column == column) {
    tab.sort_order = tab.sort_order == SortOrder::Asc ? SortOrder::Desc : SortOrder::Asc;
  } else {
    tab.sort_column = column;
    tab.sort_order = SortOrder::Asc;
  }
  // The same call as the Refresh button makes.
  tab.navigate(show_hidden);
}

void apply_typed_path(Tab& tab, const std::string& text, bool show_hidden, PaneOutcome& out) {
  std::string trimmed(trim_white_space(text));
  std::error_code ec;
  // The error-code overload turns a missing or unreadable path into the error below instead of an
  // exception. Blank text ends there too.
  if (!trimmed.empty() && fs::is_directory(fs::path(trimmed), ec)) {
    tab.go_to(fs::path(trimmed), show_hidden);
    return;
  }
  // Puts the address field back to where the tab still is, since the typed path was not entered.
  tab.path_text = tab.location_text();  // an address, not the tab's inner path
  out.requests.push_back(ShowError{tr("Path not found", "Chemin introuvable"),
                                   "\"" + trimmed + "\"" +
                                       tr(" is not an accessible folder.", " n'est pas un dossier accessible.")});
}

void apply_pane_view_report(Pane& pane, PaneSide side, std::vector<fs::path>& favorites, bool show_hidden,
                            const PaneViewReport& r, PaneOutcome& out) {
  // Must run first: it can switch, close or add tabs, and the steps below act on whichever tab is
  // active afterwards.
  apply_tab_strip_report(pane, r.tabs, show_hidden, out);
  if (r.toolbar) {
    out.make_active = true;
    Tab& tab = pane.active_tab();
    switch (*r.toolbar) {
      case ToolbarButton::Back: tab.go_back(show_hidden); break;
      case ToolbarButton::Forward: tab.go_forward(show_hidden); break;
      case ToolbarButton::Up: tab.go_up(show_hidden); break;
      case ToolbarButton::Refresh: tab.navigate(show_hidden); break;
      case ToolbarButton::NewFolder: out.requests.push_back(AskNewFolder{}); break;
      case ToolbarButton::NewFile: out.requests.push_back(AskNewFile{}); break;
      case ToolbarButton::Rename: out.requests.push_back(AskRename{}); break;
      case ToolbarButton::Delete: out.requests.push_back(AskDelete{}); break;
      case ToolbarButton::CopyToOther: out.requests.push_back(CopyOrMoveToOtherPane{false}); break;
      case ToolbarButton::MoveToOther: out.requests.push_back(CopyOrMoveToOtherPane{true}); break;
      case ToolbarButton::Compress: out.requests.push_back(CompressSelectionToZip{}); break;
      case ToolbarButton::Connect: out.requests.push_back(OpenConnectForm{side}); break;
    }
  }
  if (r.path_side_clicked) out.make_active = true;
  if (r.typed_path) apply_typed_path(pane.active_tab(), *r.typed_path, show_hidden, out);
  // Fetched only now, because a reference taken before the tab strip was applied could point to a
  // closed or moved tab.
  Tab& tab = pane.active_tab();
  if (r.sort_click) apply_sort_click(tab, *r.sort_click, show_hidden);
  apply_pane_action(tab, favorites, side, r.ctrl, r.shift, r.listing, out);
  // A one-time wish: left set, it would pull the list back to the cursor on later frames.
  if (r.scroll_to_cursor_shown) tab.scroll_to_cursor = false;
  if (r.go_up_clicked) tab.go_up(show_hidden);
  if (r.new_folder_clicked) {
    out.make_active = true;
    out.requests.push_back(AskNewFolder{});
  }
  if (r.listing.drag_started) {
    // Runs after the clicks were applied, so the drag sees the updated selection. Only a drag that
    // really starts makes this pane active.
    if (auto paths = begin_drag(tab, *r.listing.drag_started)) {
      out.make_active = true;
      out.requests.push_back(StartDrag{side, std::move(*paths)});
    }
  }
}

void resort_with_folder_sizes(Tab& tab, FolderSizeCache& sizes, const RepaintRequester& repaint) {
  if (tab.sort_column != SortColumn::Size || !tab.is_local()) return;
  // Folder sizes are gathered before sorting, so each path has one fixed answer throughout the
  // sort. A size not yet known is left out of the map and reaches the sort as nullopt.
  PathMap<uint64_t> known;
  for (const FileEntry& e : tab.entries)
    if (e.is_dir && !e.is_parent)
      if (auto s = sizes.request(repaint, e.path)) known.emplace(e.path, *s);
  tab.resort([&](const fs::path& p) -> std::optional<uint64_t> {
    auto it = known.find(p);
    if (it == known.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<std::vector<fs::path>> begin_drag(Tab& tab, size_t i) {
  if (!tab.is_local() || i >= tab.entries.size() || tab.entries[i].is_parent) return std::nullopt;
  const fs::path& p = tab.entries[i].path;
  // Dragging a selected row takes the whole selection; dragging any other row first makes it the
  // only selected one. Parent rows and tabs that are not local never start a drag.
  if (!tab.selection.empty() && tab.selection.contains(p)) return tab.collect_selected_paths();
  tab.selection.clear();
  tab.selection.insert(p);
  tab.cursor = i;
  return std::vector<fs::path>{p};
}

std::vector<std::string> collect_volume_prefixes(const std::vector<fs::path>& paths) {
  std::vector<std::string> keys;
  for (const fs::path& p : paths)
    if (auto k = quillops::path_volume_prefix(p)) keys.push_back(*k);
  return keys;
}

std::optional<fs::path> extract_here_destination(const fs::path& archive) {
  auto parent = path_parent(archive);
  if (!parent) return std::nullopt;
  std::string base = "archive";
  if (auto name = path_last_component(archive)) {
    std::string text = utf8_lossy(*name);
    size_t dot = text.rfind('.');
    // Only the last extension goes: "photos.tar.gz" gives "photos.tar". A name whose only dot
    // comes first, such as ".backup", stays whole, as cutting there would leave it empty.
    base = (dot == std::string::npos || dot == 0) ? text : text.substr(0, dot);
  }
  fs::path candidate = path_join(*parent, base);
  // Numbering starts at 2: if "photos" and "photos (2)" exist, the result is "photos (3)".
  for (int n = 2; exists_no_follow(candidate); ++n) candidate = path_join(*parent, fmt::format("{} ({})", base, n));
  return candidate;
}

ExtractJob extract_job_for(const fs::path& archive, const fs::path& destination) {
  std::vector<std::string> volumes = collect_volume_prefixes({archive, destination});
  if (volumes.size() >= 2) {
    std::sort(volumes.begin(), volumes.end());
    // std::unique drops only neighbouring duplicates, hence the sort. An archive and a destination
    // on the same volume leave one entry, on different volumes two.
    volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
  }
  return ExtractJob{archive, destination, std::move(volumes),
                    tr("Extract to ", "Extraire vers ") + utf8_lossy(destination.native())};
}

}  // namespace quillmoor

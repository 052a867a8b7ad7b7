/*
 * Turns a request to open a tab entry into one step and carries that step out. open_entry finds
 * the tab's location and the entry's name, lets open_step_for choose, then enters the folder,
 * browses the archive, previews the text or opens the file. Server and archive files first become
 * a local copy, which then takes the same open_file path as a local file. The host shows the
 * results and errors, while the tab changes only when a folder or archive is entered.
 */
#include "actions/open_entry.h"

#include "actions/entry_copies.h"
#include "archive/archive_browse.h"
#include "entries/entry_icons.h"
#include "entries/paths.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

// Takes the extension through file_name_extension, as open_entry_in_tab does, so choosing the step
// and entering the archive judge a name by the same function.
std::string archive_extension(std::string_view file_name) {
  return file_name_extension(fs::path(std::string(file_name)));
}

}  // namespace

TabLocation tab_location(const Tab& tab) {
  if (tab.remote) return TabLocation::Remote;
  if (tab.archive) return TabLocation::Archive;
  return TabLocation::Local;
}

// Needs exactly three bytes from the last dot to the end: in "README.MD" the dot is at 6 and 9 - 6
// = 3. ".md" fails because its dot is at 0.
bool is_markdown_name(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || file_name.size() - dot != 3) return false;
  // Setting bit 0x20 turns 'M' into 'm' and 'D' into 'd'. Only the two cases of each letter give
  // that result, so no other byte can pass.
  const auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  return lower(file_name[dot + 1]) == 'm' && lower(file_name[dot + 2]) == 'd';
}

// The order carries the rules: a folder is entered wherever it is, and location comes before the
// name. A ZIP or Markdown file on a server or inside an archive is therefore copied and opened as
// a file, not browsed or previewed.
OpenStep open_step_for(TabLocation location, bool is_dir, std::string_view file_name) {
  if (is_dir) return OpenStep::EnterFolder;
  switch (location) {
    case TabLocation::Remote: return OpenStep::DownloadThenOpen;
    case TabLocation::Archive: return OpenStep::ExtractThenOpen;
    case TabLocation::Local: break;
  }
  if (is_archive_extension(archive_extension(file_name))) return OpenStep::BrowseArchive;
  if (is_markdown_name(file_name)) return OpenStep::PreviewText;
  return OpenStep::OpenFile;
}

std::expected<bool, std::string> open_entry_in_tab(Tab& tab, const fs::path& path, bool is_dir, bool show_hidden,
                                                   uint64_t& next_archive_id) {
  if (is_dir) {
    tab.go_to(path, show_hidden);
    return true;
  }
  if (!tab.is_local() || !is_archive_extension(file_name_extension(path))) return false;
  // The number is taken before the listing is known to work, so a failure uses it up: with the
  // counter at 7, a failed archive takes 7 and the next one gets 8. The tab is still untouched at
  // this point.
  auto listed = list_archive_entries(path, next_archive_id++);
  if (!listed) return std::unexpected(std::move(listed.error()));
  tab.enter_archive(std::move(*listed), show_hidden);
  return true;
}

void open_file(const fs::path& path, bool siblings, OpenEntryHost& host) {
  if (host.open_in_viewer(path, siblings)) return;
  if (auto opened = host.open_with_default(path); !opened)
    host.report_error(tr("Cannot open", "Ouverture impossible"), opened.error());
}

void open_entry(Tab& tab, const fs::path& path, bool is_dir, OpenEntryContext context, OpenEntryHost& host) {
  const std::string name = path_last_component(path).value_or(std::string());
  const OpenStep step = open_step_for(tab_location(tab), is_dir, name);
  // Shared by the two steps that need a copy: `make` produces it from the temporary folders, and
  // each failure is reported and ends the opening. The copy opens without siblings, since its
  // neighbours in the temporary folder are not those of the entry.
  auto copied = [&](auto make) {
    if (!context.copies) {
      host.report_error(tr("Cannot write temporary file", "Ecriture temporaire impossible"),
                        tr("No private temporary folder.", "Aucun dossier temporaire prive."));
      return;
    }
    std::expected<fs::path, ActionFailure> copy = make(*context.copies);
    if (!copy) {
      host.report_error(copy.error().title, copy.error().detail);
      return;
    }
    open_file(*copy, false, host);
  };
  switch (step) {
    case OpenStep::EnterFolder: tab.go_to(path, context.show_hidden); return;
    case OpenStep::BrowseArchive:
      // An archive that cannot be read is not handed to the default program.
      if (auto opened = open_entry_in_tab(tab, path, false, context.show_hidden, context.archive_counter); !opened)
        host.report_error(tr("Cannot open the archive", "Ouverture de l'archive impossible"), opened.error());
      return;
    case OpenStep::PreviewText: host.show_text_preview(path); return;
    case OpenStep::OpenFile: open_file(path, true, host); return;
    case OpenStep::DownloadThenOpen:
      // tab.remote is set here because tab_location answers Remote only when it is; the extraction
      // step relies on tab.archive in the same way.
      copied([&](const TempCopies& c) { return copy_server_file(server_file_ref(*tab.remote, path), c, CopyPurpose::Open); });
      return;
    case OpenStep::ExtractThenOpen:
      copied([&](const TempCopies& c) { return copy_archive_entry(archive_entry_ref(*tab.archive, path), c, CopyPurpose::Open); });
      return;
  }
}

}  // namespace quillmoor

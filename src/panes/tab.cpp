/*
 * Turns a folder on disk, in an archive or on a server into a tab's rows, and keeps cursor,
 * selection and history in step with them. A move sets the path and then calls navigate, which
 * picks the source by whether `archive` or `remote` is set. The rows are sorted, given a ".." row
 * where one applies, and installed: the list is swapped first, then selected paths that are gone
 * are dropped and the cursor is put back on its remembered path.
 */
#include "panes/tab.h"

#include <algorithm>

#include "panes/pane_text.h"
#include "text/text_lower.h"

namespace quillmoor {

template <class Row>
std::vector<FileEntry> rows_to_entries(const fs::path& folder, const std::vector<Row>& rows) {
  std::vector<FileEntry> out;
  out.reserve(rows.size());
  for (const Row& row : rows) {
    // Converted before the check, so the text tested is the very text joined to the folder.
    std::string name = utf8_lossy(row.name);
    // An outside name must never climb, split or cut a path.
    if (!is_plain_name(name)) continue;
    FileEntry e;
    e.path = path_join(folder, name);
    // Taken from `name` before the next statement moves it away.
    e.extension = row.is_dir ? std::string() : name_extension(name);
    e.name = std::move(name);
    e.size = row.size;
    e.modified = row.modified;
    e.is_dir = row.is_dir;
    out.push_back(std::move(e));
  }
  return out;
}

// The template's body is in this file, so the two row types it serves are instantiated here for
// callers in other translation units.
template std::vector<FileEntry> rows_to_entries(const fs::path&, const std::vector<ArchiveEntry>&);
template std::vector<FileEntry> rows_to_entries(const fs::path&, const std::vector<RemoteEntry>&);

namespace {

// Position matters: the same rows in another order count as a change. The cheap fields are
// compared before the path text.
bool same_rows(const std::vector<FileEntry>& a, const std::vector<FileEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const FileEntry& x = a[i];
    const FileEntry& y = b[i];
    if (x.is_dir != y.is_dir || x.size != y.size || x.modified != y.modified) return false;
    if (!path_text_equal(x.path.native(), y.path.native())) return false;
  }
  return true;
}

}  // namespace

Tab::Tab(fs::path folder) : path(std::move(folder)) { navigate(false); }

Tab Tab::new_remote(RemoteSession session) {
  Tab tab;
  // The prefix is copied before the session is moved into the tab.
  tab.path = session.prefix;
  tab.remote = std::move(session);
  tab.navigate(false);
  return tab;
}

std::optional<fs::path> Tab::cursor_path() const {
  if (cursor < entries.size()) return entries[cursor].path;
  return std::nullopt;
}

const FileEntry* Tab::cursor_entry() const { return cursor < entries.size() ? &entries[cursor] : nullptr; }

void Tab::navigate(bool show_hidden) {
  if (archive) {
    navigate_archive();
  } else if (remote) {
    navigate_remote();
  } else {
    apply_listing(list_local_folder(path, show_hidden), false);
  }
}

std::vector<FileEntry> Tab::finish_rows(std::vector<FileEntry> rows, bool with_parent) const {
  // Sorted before the ".." row exists, so that row stays in front whatever the column and order.
  // No folder sizes are known at this point; resort can supply them later.
  sort_entries(rows, sort_column, sort_order);
  std::optional<fs::path> parent = with_parent ? path_parent(path) : std::nullopt;
  if (!parent) return rows;
  // Rows from list_local_folder come with one spare slot, so the insert only shifts them. A vector
  // that is full has its rows moved into a new one below.
  if (rows.capacity() > rows.size()) {  // room left: no second copy of a large listing
    rows.insert(rows.begin(), parent_row(std::move(*parent)));
    return rows;
  }
  std::vector<FileEntry> out;
  out.reserve(rows.size() + 1);
  out.push_back(parent_row(std::move(*parent)));
  for (FileEntry& e : rows) out.push_back(std::move(e));
  return out;
}

// The caller has to read `remembered` beforehand, since the old rows are gone once `entries` is
// replaced. Pruning and cursor placement both search the new rows, so they come last.
void Tab::install(std::vector<FileEntry> rows, std::optional<std::string> new_error,
                  const std::optional<fs::path>& remembered) {
  entries = std::move(rows);
  error = std::move(new_error);
  prune_selection();
  restore_cursor(remembered);
}

bool Tab::apply_listing(LocalListing result, bool refresh) {
  std::optional<fs::path> remembered = cursor_path();
  std::vector<FileEntry> rows;
  std::optional<std::string> new_error;
  if (result) {
    rows = finish_rows(std::move(*result), true);
  } else {
    // A folder that fails to list still gets its ".." row when it has a parent, which leaves a way
    // out.
    new_error = os_error_text(result.error());
    rows = finish_rows({}, true);
  }
  // Only a refresh may stop here, with cursor and selection untouched. The error text takes part
  // because an empty folder and an unreadable one can have the same rows.
  if (refresh && new_error == error && same_rows(rows, entries)) return false;
  install(std::move(rows), std::move(new_error), remembered);
  path_text = quillmoor::path_text(path);
  return true;
}

void Tab::navigate_archive() {
  std::optional<fs::path> remembered = cursor_path();
  std::string inner = archive_entry_name(*archive, path);
  std::vector<FileEntry> rows = rows_to_entries(path, list_archive_folder(*archive, inner));
  // The archive's root gets a ".." row too: going up from there leads out to the folder holding
  // the archive.
  install(finish_rows(std::move(rows), true), std::nullopt, remembered);
  path_text = archive_display_path(*archive, path);
}

void Tab::navigate_remote() {
  std::optional<fs::path> remembered = cursor_path();
  // No ".." row at the session's prefix, since go_to refuses paths outside it.
  const bool below_prefix = !path_equal(path, remote->prefix);
  // A session without a backend ends like a failed listing: no entries, and the text as the tab's
  // error.
  std::expected<std::vector<RemoteEntry>, std::string> listed =
      remote->backend ? remote->backend->list(remote->remote_path(path))
                      : std::unexpected(std::string(tr("Not connected.", "Non connecte.")));
  if (listed) {
    install(finish_rows(rows_to_entries(path, *listed), below_prefix), std::nullopt, remembered);
  } else {
    install(finish_rows({}, below_prefix), std::move(listed.error()), remembered);
  }
  path_text = remote->url_for_path(path);
}

void Tab::prune_selection() {
  if (selection.empty()) return;
  // Rows looked up one at a time: a set of every row's path would cost
  // more than the listing itself.
  PathSet present;
  present.reserve(selection.size());
  for (const FileEntry& e : entries) {
    if (selection.contains(e.path)) present.insert(e.path.path());
  }
  // `present` is a subset of the selection, so equal counts mean nothing vanished and the old set
  // can stay. With 3 selected and 2 still listed, it is replaced.
  if (present.size() != selection.size()) selection = std::move(present);
}

void Tab::restore_cursor(const std::optional<fs::path>& remembered) {
  if (remembered) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (path_text_equal(entries[i].path.native(), remembered->native())) {
        cursor = i;
        return;
      }
    }
  }
  // The remembered row is gone, so the index is kept and only pulled back into range: cursor 9
  // with 6 rows becomes 5.
  if (cursor >= entries.size()) cursor = entries.empty() ? 0 : entries.size() - 1;
}

void Tab::reset_for_new_location() {
  filter.clear();
  filter_active = false;
  cursor = 0;
  selection.clear();
}

void Tab::go_to(fs::path new_path, bool show_hidden) {
  // Going to the current path is a reload: history and filter stay, and the selection loses only
  // rows that no longer exist.
  if (path_equal(new_path, path)) {
    navigate(show_hidden);
    return;
  }
  // A server or archive tab cannot leave its tree this way. Both checks come before any state
  // changes, so a refused move leaves the tab as it was.
  if (remote && !path_starts_with(new_path, remote->prefix)) return;
  if (archive && !path_starts_with(new_path, archive->virtual_root)) return;
  back.push_back(std::move(path));
  forward.clear();
  path = std::move(new_path);
  reset_for_new_location();
  navigate(show_hidden);
  scroll_to_cursor = true;
}

void Tab::go_back(bool show_hidden) {
  if (back.empty()) return;
  // With back [X, Y] and path A, the path becomes Y, back is [X] and forward gains A; go_forward
  // is the mirror image.
  fs::path target = std::move(back.back());
  back.pop_back();
  forward.push_back(std::move(path));
  path = std::move(target);
  cursor = 0;
  selection.clear();
  navigate(show_hidden);
  scroll_to_cursor = true;
}

void Tab::go_forward(bool show_hidden) {
  if (forward.empty()) return;
  fs::path target = std::move(forward.back());
  forward.pop_back();
  back.push_back(std::move(path));
  path = std::move(target);
  cursor = 0;
  selection.clear();
  navigate(show_hidden);
  scroll_to_cursor = true;
}

void Tab::go_up(bool show_hidden) {
  if (archive && path_equal(path, archive->virtual_root)) {
    // Read before the reset below destroys the archive's location.
    std::optional<fs::path> holder = path_parent(archive->archive_path);
    archive.reset();
    back.clear();
    forward.clear();
    if (holder) path = std::move(*holder);
    reset_for_new_location();
    navigate(show_hidden);
    scroll_to_cursor = true;
    return;
  }
  if (std::optional<fs::path> parent = path_parent(path)) go_to(std::move(*parent), show_hidden);
}

void Tab::enter_archive(ArchiveLocation location, bool show_hidden) {
  if (remote) return;  // archives open from local tabs only
  // Once `archive` is set, navigate treats every path as one inside it, so local history cannot be
  // kept. Leaving the archive clears both stacks for the same reason.
  back.clear();
  forward.clear();
  path = location.virtual_root;
  archive = std::move(location);
  reset_for_new_location();
  navigate(show_hidden);
  scroll_to_cursor = true;
}

std::optional<std::string> Tab::shown_text_of(const fs::path& entry) const {
  if (archive && path_starts_with(entry, archive->virtual_root)) return archive_display_path(*archive, entry);
  if (remote && path_starts_with(entry, remote->prefix)) return remote->url_for_path(entry);
  return std::nullopt;
}

std::string Tab::location_text() const { return shown_text_of(path).value_or(quillmoor::path_text(path)); }

std::string Tab::title() const {
  std::optional<std::string> last = path_last_component(path);
  if (remote) {
    std::string text(protocol_display_name(remote->connection.protocol));
    text += ' ';
    text += last ? utf8_lossy(*last) : remote->connection.host;
    return text;
  }
  if (archive) {
    // The root's path is made by the program, so the title shows the archive file's own name
    // instead.
    if (path_equal(path, archive->virtual_root))
      return utf8_lossy(path_last_component(archive->archive_path).value_or(""));
    return utf8_lossy(last.value_or(""));
  }
  return last ? utf8_lossy(*last) : quillmoor::path_text(path);
}

void Tab::resort(const FolderSizeLookup& folder_sizes) {
  std::optional<fs::path> remembered = cursor_path();
  // The ".." row is kept out of the sorted span and so stays first. The selection holds paths and
  // survives the reordering; the cursor is an index and must be found again.
  size_t first = (!entries.empty() && entries[0].is_parent) ? 1 : 0;
  sort_entries(std::span<FileEntry>(entries).subspan(first), sort_column, sort_order, folder_sizes);
  if (!remembered) return;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (path_text_equal(entries[i].path.native(), remembered->native())) {
      cursor = i;
      return;
    }
  }
}

std::vector<size_t> Tab::visible_indices() const {
  std::vector<size_t> out;
  out.reserve(entries.size());
  if (filter.empty()) {
    for (size_t i = 0; i < entries.size(); ++i) out.push_back(i);
    return out;
  }
  const std::string needle = lower_text(filter);
  for (size_t i = 0; i < entries.size(); ++i) {
    const FileEntry& e = entries[i];
    // A substring match on lower-cased text: "rep" keeps "Report.txt". The ".." row passes any
    // filter. The results are indices into `entries`, in ascending order.
    if (e.is_parent || lower_text(e.name).find(needle) != std::string::npos) out.push_back(i);
  }
  return out;
}

std::vector<fs::path> Tab::collect_selected_paths() const {
  std::vector<fs::path> out;
  if (selection.empty()) return out;
  // Walking the rows instead of the set gives the paths in listing order.
  for (const FileEntry& e : entries) {
    if (!e.is_parent && selection.contains(e.path)) out.push_back(e.path);
  }
  return out;
}

std::vector<fs::path> Tab::selected_paths() const {
  std::vector<fs::path> out = collect_selected_paths();
  // With nothing selected, the row under the cursor stands in, unless it is the ".." row.
  if (out.empty()) {
    if (const FileEntry* e = cursor_entry(); e && !e->is_parent) out.push_back(e->path);
  }
  return out;
}

void Tab::select_all() {
  for (const FileEntry& e : entries) {
    if (!e.is_parent) selection.insert(e.path);
  }
}

void Tab::toggle_selection(const fs::path& entry_path) {
  if (auto it = selection.find(entry_path); it != selection.end()) selection.erase(it);
  else selection.insert(entry_path);
}

void Tab::move_cursor(long delta) {
  if (entries.empty()) return;
  long last = static_cast<long>(entries.size()) - 1;
  // Signed arithmetic lets a move past the top clamp: cursor 2 with delta -5 gives -3, then 0.
  long next = std::clamp(static_cast<long>(cursor) + delta, 0L, last);
  cursor = static_cast<size_t>(next);
  scroll_to_cursor = true;
}

void Tab::set_cursor(size_t index) {
  if (index >= entries.size()) return;
  cursor = index;
  scroll_to_cursor = true;
}

void Tab::toggle_select_and_advance() {
  if (const FileEntry* e = cursor_entry(); e && !e->is_parent) toggle_selection(e->path);
  // Needed before the next line, where the unsigned size minus one would wrap around on an empty
  // list. On the last row the cursor stays put.
  if (entries.empty()) return;
  cursor = std::min(cursor + 1, entries.size() - 1);
  scroll_to_cursor = true;
}

}  // namespace quillmoor

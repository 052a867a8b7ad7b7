// One tab of a pane: a location (local folder, folder inside an archive, or
// folder on a server) with its listing, history, filter, selection, cursor,
// sort and pin flag. Everything here runs on the interface thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_browse.h"
#include "config/config_enums.h"
#include "panes/entry_order.h"
#include "entries/file_entry.h"
#include "panes/local_listing.h"
#include "entries/paths.h"
#include "remote/remote_model.h"

namespace quillmoor {

struct Tab {
  fs::path path;
  std::vector<FileEntry> entries;  // display order; ".." first when present
  std::string filter;
  std::vector<fs::path> back;     // most recent last
  std::vector<fs::path> forward;  // most recent last
  std::string path_text;
  std::optional<std::string> error;
  std::optional<RemoteSession> remote;
  std::optional<ArchiveLocation> archive;
  PathSet selection;
  size_t cursor = 0;  // index into `entries`, not into the filtered rows
  SortOrder sort_order = SortOrder::Asc;
  bool filter_active = false;
  bool scroll_to_cursor = false;
  bool pinned = false;
  SortColumn sort_column = SortColumn::Name;

  // A local tab for `folder`, listed at once without hidden files.
  explicit Tab(fs::path folder);
  // A tab on a server, at the session's prefix, listed at once.
  static Tab new_remote(RemoteSession session);

  Tab(Tab&&) = default;
  Tab& operator=(Tab&&) = default;

  bool is_local() const { return !remote && !archive; }

  // Lists the location again (a remote tab blocks on its back-end).
  void navigate(bool show_hidden);
  // Installs a local listing. With `refresh`, an unchanged listing (same
  // error, same paths, folder flags, sizes and times in the same order)
  // leaves the tab exactly as it was and gives false.
  bool apply_listing(LocalListing result, bool refresh);

  void go_to(fs::path new_path, bool show_hidden);
  void go_back(bool show_hidden);
  void go_forward(bool show_hidden);
  void go_up(bool show_hidden);
  void enter_archive(ArchiveLocation location, bool show_hidden);

  std::string title() const;
  // A path of this tab's archive or server as the path bar shows it
  // ("photos.zip:\\2023", "ftp://user@host/docs"); nothing for any other path.
  std::optional<std::string> shown_text_of(const fs::path& entry) const;
  // The tab's own location as the path bar shows it once listed.
  std::string location_text() const;
  // Sorts again with real folder sizes; the ".." row stays first and the
  // cursor stays on its entry.
  void resort(const FolderSizeLookup& folder_sizes);

  std::vector<size_t> visible_indices() const;
  // The selected entries in listing order, else the entry under the cursor
  // unless it is the ".." row.
  std::vector<fs::path> selected_paths() const;
  // The selected entries in listing order, nothing else.
  std::vector<fs::path> collect_selected_paths() const;
  void select_all();
  void clear_selection() { selection.clear(); }
  void toggle_selection(const fs::path& entry_path);

  // The cursor operations the application offers per pane side.
  void move_cursor(long delta);
  void set_cursor(size_t index);
  void toggle_select_and_advance();
  const FileEntry* cursor_entry() const;

 private:
  Tab() = default;
  void reset_for_new_location();
  void navigate_archive();
  void navigate_remote();
  // Sorts `rows`, puts the ".." row first and installs them.
  void install(std::vector<FileEntry> rows, std::optional<std::string> new_error,
               const std::optional<fs::path>& cursor_path);
  std::vector<FileEntry> finish_rows(std::vector<FileEntry> rows, bool with_parent) const;
  void prune_selection();
  void restore_cursor(const std::optional<fs::path>& cursor_path);
  std::optional<fs::path> cursor_path() const;
};

// Turns archive or server rows into listing rows. Rows whose name could not
// be a single path component ('/', '\', NUL, "." or "..") are left out.
template <class Row>
std::vector<FileEntry> rows_to_entries(const fs::path& folder, const std::vector<Row>& rows);

}  // namespace quillmoor

#include "actions/open_entry.h"

#include "archive/archive_browse.h"

namespace quillmoor {

std::expected<bool, std::string> open_entry_in_tab(Tab& tab, const fs::path& path, bool is_dir, bool show_hidden,
                                                   uint64_t& next_archive_id) {
  if (is_dir) {
    tab.go_to(path, show_hidden);
    return true;
  }
  const std::string ext = path.extension().string();
  if (!tab.is_local() || ext.empty() || !is_archive_extension(ext.substr(1))) return false;
  auto listed = list_archive_entries(path, next_archive_id++);
  if (!listed) return std::unexpected(std::move(listed.error()));
  tab.enter_archive(std::move(*listed), show_hidden);
  return true;
}

}  // namespace quillmoor

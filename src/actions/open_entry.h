// Opening an entry of a tab in the tab itself: a folder is entered, and a
// ZIP or 7z file of a local folder opens as a folder. Anything else is for
// the caller (a viewer or the default program).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "panes/tab.h"

namespace quillmoor {

namespace fs = std::filesystem;

// True when the tab now shows the entry; false, changing nothing, for an
// entry the tab does not open; the listing error of an archive that cannot
// be read. `next_archive_id` numbers the archives opened (taken and
// advanced).
std::expected<bool, std::string> open_entry_in_tab(Tab& tab, const fs::path& path, bool is_dir, bool show_hidden,
                                                   uint64_t& next_archive_id);

}  // namespace quillmoor

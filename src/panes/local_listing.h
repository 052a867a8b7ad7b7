// One local folder turned into listing rows, in enumeration order.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "entries/file_entry.h"

namespace quillmoor {

// The rows of a folder, or the system error that kept it from being opened.
using LocalListing = std::expected<std::vector<FileEntry>, std::error_code>;

// One pass over the folder; no sorting. Hidden entries (names starting with
// '.') are left out unless `show_hidden`. Links are files here: `is_link` set,
// `is_dir` clear. Safe to call from several threads at once.
LocalListing list_local_folder(const fs::path& folder, bool show_hidden);

// "No such file or directory (os error 2)".
std::string os_error_text(std::error_code error);

}  // namespace quillmoor

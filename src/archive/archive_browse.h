// ZIP and 7z archives browsed as read-only folders: the entry list read once
// per opening, and every folder level derived from it in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_kind.h"
#include "archive/archive_list.h"
#include "archive/archive_types.h"

namespace quillmoor {

namespace fs = std::filesystem;

// "zip" or "7z" in any ASCII case.
bool is_archive_extension(std::string_view extension);

// Reads the archive's whole entry list once.
std::expected<ArchiveLocation, std::string> list_archive_entries(const fs::path& archive_path,
                                                                 uint64_t request_number);

// The rows of one level ("" is the root): one folder row per distinct first
// component below it, in byte order, then the files in archive order.
std::vector<ArchiveEntry> list_archive_folder(const ArchiveLocation& location, std::string_view inner_name);

// The inner name a tab path designates; empty at the root or outside it.
std::string archive_entry_name(const ArchiveLocation& location, const fs::path& tab_path);

// "photos.zip:\" at the root, "photos.zip:\2023\summer" below it.
std::string archive_display_path(const ArchiveLocation& location, const fs::path& tab_path);

}  // namespace quillmoor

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

#include "entry_time.h"

namespace quillmoor {

namespace fs = std::filesystem;

struct ArchiveEntry {
  // In an ArchiveLocation: the normalised inner path ("a/b/c.txt"). In a
  // folder level: the row's own name.
  std::string name;
  uint64_t size = 0;
  std::optional<FileTime> modified;
  bool is_dir = false;
};

struct ArchiveLocation {
  fs::path archive_path;
  fs::path virtual_root;  // \ARCHIVE\<request number>
  std::vector<ArchiveEntry> entries;  // the archive's own order
};

// By the extension of the file name only, never by the content.
enum class ArchiveKind : uint8_t { Unsupported, Zip, SevenZip };
ArchiveKind archive_kind(const fs::path& archive_path);

// "zip" or "7z" in any ASCII case.
bool is_archive_extension(std::string_view extension);

// Stored entry name to inner path: 7z strips leading and trailing '/' and
// '\'; ZIP strips only '/'; both then turn '\' into '/'. Empty means the
// entry is left out.
std::string normalize_archive_entry_name(std::string_view stored, ArchiveKind kind);

fs::path archive_virtual_root(uint64_t request_number);

// Reads the archive's whole entry list. Not available in this build yet: it
// returns the unsupported-format text for other names and an unavailability
// text for ZIP and 7z.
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

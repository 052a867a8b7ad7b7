// 7-Zip's technical listing (`7zz l -slt`), run as a child with an argv in
// a UTF-8 locale and in UTC: the 7z reader's view of an archive's entries.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

namespace platform {
struct ChildStart;
}

// One entry of `7zz l -slt`, in the listing's (the archive's) order.
struct SevenZipListedEntry {
  std::string name;  // as 7zz prints it (a line feed shown as "_"; a nameless entry named after the archive)
  uint64_t size = 0;
  std::optional<uint64_t> modified;  // Windows file time, read as UTC
  std::optional<uint32_t> crc;
  std::string block;  // the solid block holding its data; empty without data
  bool is_dir = false;

  bool has_data() const { return !is_dir && size > 0; }
};

std::vector<SevenZipListedEntry> parse_7zz_listing(std::string_view out);

// "2020-05-06 07:08:09.5000000" (UTC) as a Windows file time.
std::optional<uint64_t> parse_7zz_time(std::string_view text);

// What 7zz said on its error output when it could not open an archive, in one line.
std::string describe_7zz_failure(std::string_view err, int exit_code);

// The archive's entries as 7-Zip lists them, or 7-Zip's description of why it cannot.
std::expected<std::vector<SevenZipListedEntry>, std::string> list_7z_with_7zz(const std::filesystem::path& archive,
                                                                              std::string_view password);

// How 7zz is started (found on PATH, times in UTC), and what the user reads
// when it cannot be.
platform::ChildStart seven_zip_start(std::vector<std::string> args);
std::string seven_zip_missing_text(const std::string& err);

}  // namespace quillmoor

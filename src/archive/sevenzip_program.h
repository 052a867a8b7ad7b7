// 7-Zip's own program (7zz) as the 7z reader: it reads every method, filter
// and header 7-Zip writes, and a damaged entry fails alone. It runs as a
// child with an argv, in a UTF-8 locale and in UTC; its technical listing
// gives the entries (names, sizes, times, checksums, blocks), its standard
// output the data of the entries in storage order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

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

// An entry whose data the stream carries.
struct SevenZipDataEntry {
  std::string stored_name;  // passed back to 7zz to select entries after a damaged one
  SevenZipListedEntry listed;
};

// The data of the archive's entries that hold data, in storage order, read
// one entry after another; an entry can be passed over but never read twice.
class SevenZipDataStream {
 public:
  SevenZipDataStream(std::filesystem::path archive, std::vector<SevenZipDataEntry> entries);
  SevenZipDataStream(SevenZipDataStream&&) noexcept;
  SevenZipDataStream& operator=(SevenZipDataStream&&) noexcept;
  ~SevenZipDataStream();

  // Bytes of data entry k (k never below the last one asked for); 0 once the
  // whole entry was given and its checksum matched. A failure names what
  // 7-Zip said of that entry and leaves the next entries readable.
  std::expected<size_t, std::string> read(size_t k, std::span<std::byte> buf);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillmoor

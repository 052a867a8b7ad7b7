// 7-Zip's own program (7zz) as the decoder of 7z entry data: it reads every
// method and filter 7-Zip writes, and a damaged entry fails alone. It runs as
// a child with an argv, in a UTF-8 locale; its listing gives each entry's
// checksum and block, its standard output the data of the entries in storage
// order. Names and the entry list still come from the headers we read
// ourselves, so nothing it prints decides a name.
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
  std::string name;  // as 7zz prints it (control characters shown as "_")
  uint64_t size = 0;
  std::optional<uint32_t> crc;
  std::string block;  // the solid block holding its data; empty without data
  bool is_dir = false;

  bool has_data() const { return !is_dir && size > 0; }
};

std::vector<SevenZipListedEntry> parse_7zz_listing(std::string_view out);

// An entry whose data the stream carries, as our own header reader sees it.
struct SevenZipDataEntry {
  std::string stored_name;  // passed back to 7zz to select entries after a damaged one
  uint64_t size = 0;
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

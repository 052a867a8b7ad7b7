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

#include "archive/sevenzip_listing.h"

namespace quillmoor {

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

// The 7z reader: 7-Zip itself (sevenzip_program) lists the entries and
// decodes their data, behind a small streaming interface. Entries come in
// the archive's file-list order; data is read entry by entry in one pass
// (solid blocks cannot be entered in the middle), and a damaged entry fails alone.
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

struct SevenZipEntryInfo {
  std::string stored_name;  // UTF-8, as the reader gives it (folders may end in "/")
  uint64_t size = 0;
  std::optional<uint64_t> modified;  // Windows file time
  bool is_dir = false;
};

class SevenZipReader {
 public:
  SevenZipReader(SevenZipReader&&) noexcept;
  SevenZipReader& operator=(SevenZipReader&&) noexcept;
  ~SevenZipReader();

  // The next entry, none after the last, or the reader's description of an error.
  std::expected<std::optional<SevenZipEntryInfo>, std::string> next();
  // Data of the entry last returned by next(): bytes read, 0 at its end.
  std::expected<size_t, std::string> read(std::span<std::byte> buf);

 private:
  struct Impl;
  friend std::expected<SevenZipReader, std::string> open_7z_reader(const std::filesystem::path&,
                                                                   std::string_view);
  explicit SevenZipReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Opens the file and reads the archive headers (a header-encrypted archive
// fails here: every caller passes an empty password).
std::expected<SevenZipReader, std::string> open_7z_reader(const std::filesystem::path& path,
                                                          std::string_view password);

}  // namespace quillmoor

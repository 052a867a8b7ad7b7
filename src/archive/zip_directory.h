// Our own reader of a ZIP central directory. libarchive's seekable reader
// walks entries by local-header offset and reads DOS times as local time;
// the listing needs central-directory order and DOS fields read as UTC, and
// reading only the directory keeps a 100,000-entry listing to one read.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_io.h"

namespace quillmoor {

struct ZipCentralEntry {
  std::string name;  // stored name as UTF-8 (CP437 decoded when it is not UTF-8)
  uint16_t method = 0;
  uint16_t flags = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset = 0;  // already corrected for data prepended to the archive
  uint32_t external_attributes = 0;
  uint16_t made_by = 0;

  bool encrypted() const { return (flags & 1) != 0 || method == 99; }
};

struct ZipDirectory {
  std::vector<ZipCentralEntry> entries;  // central-directory order
  uint64_t file_size = 0;
  uint64_t directory_offset = 0;  // where the central directory starts (entries' data ends)
};

// The open archive and its directory. Errors are the reader's texts
// ("i/o error: ...", "invalid Zip archive: ...").
struct ZipArchive {
  UniqueFd fd;
  ZipDirectory directory;
};

// Opening failure: the system's text alone; directory failures: reader texts.
std::expected<ZipArchive, std::string> open_zip_archive(const std::filesystem::path& path);
std::expected<ZipDirectory, std::string> read_zip_directory(int fd);

// Methods the data reader decodes: stored, deflate, bzip2, lzma, zstd, xz, ppmd.
bool zip_method_supported(uint16_t method);

// Checks what opening an entry for reading checks without touching its data:
// encryption and the method. Empty text when it can be read.
std::string zip_entry_open_error(const ZipCentralEntry& entry, const ZipDirectory& dir);

}  // namespace quillmoor

// Decodes one ZIP entry's data. Our directory reader finds the entry; the
// bytes from its local header on are handed to libarchive's streaming ZIP
// reader, which does the decoding (stored, deflate, bzip2, lzma, xz, zstd,
// ppmd) and the CRC check.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "archive/zip_directory.h"

namespace quillmoor {

class ZipEntryReader {
 public:
  // Fails with the reader's text: the password text for an encrypted entry,
  // "compression method not supported: N", "invalid Zip archive: ...".
  static std::expected<ZipEntryReader, std::string> open(int fd, const ZipCentralEntry& entry,
                                                         const ZipDirectory& dir);
  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ~ZipEntryReader();

  // Bytes read into buf, 0 at the end of the entry, or the reader's text.
  // The end is only reported once the data proved as long as declared.
  std::expected<size_t, std::string> read(std::span<std::byte> buf);

 private:
  struct Impl;
  explicit ZipEntryReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillmoor

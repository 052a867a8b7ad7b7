// Our own ZIP writer on zlib. libarchive's writer cannot take back an entry
// that fails half-way, writes local time into the DOS fields and adds
// extended-time fields; here every entry is Deflate level 6 (folders stored),
// all entries carry one UTC time, no ZIP64 entry data, and a failed entry is
// cut off the file as if it had never been started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "archive/archive_io.h"

namespace quillmoor {

class ZipWriter {
 public:
  // fd: a new, empty file open for writing, owned by the writer from now on.
  // unix_time: the one modification time of every entry. max_entry_size: the
  // largest entry data that may be written (2^32 - 1 without ZIP64).
  ZipWriter(UniqueFd fd, int64_t unix_time, uint64_t max_entry_size = 0xFFFFFFFFull);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  std::expected<void, std::string> add_directory(std::string_view name);

  // One file entry: begin, write its data, end. A failing call takes the
  // entry back off the archive; so does abort_file().
  std::expected<void, std::string> begin_file(std::string_view name);
  std::expected<void, std::string> write(std::span<const std::byte> data);
  std::expected<void, std::string> end_file();
  void abort_file();

  // Writes the central directory and flushes; the caller closes or syncs the fd.
  std::expected<void, std::string> finish();
  int fd() const;
  uint64_t entry_count() const;
  // A write to the archive's file failed (a full or refusing disk): the
  // archive, not the file being added, is what refused.
  bool write_failed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillmoor

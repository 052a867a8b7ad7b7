// The local side of transfers: the file an upload reads, and the hidden
// sibling a download writes before it replaces the destination.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "remote/transfer_control.h"

namespace quillmoor {

namespace fs = std::filesystem;

// "No such file or directory (os error 2)".
std::string os_error_text(int err);

// A regular file opened for an upload (a pipe or a device is refused, so a
// job never waits on one).
class LocalFileSource : public ByteSource {
 public:
  static std::expected<std::unique_ptr<LocalFileSource>, std::string> open(const fs::path& path);
  ~LocalFileSource() override;
  std::expected<size_t, std::string> read(std::span<char> buffer) override;
  uint64_t size() const { return size_; }

 private:
  LocalFileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

// A download lands in a hidden sibling of its destination and is renamed
// over it only once complete: a failed or cancelled transfer leaves an
// existing file as it was and no partial file behind.
class PartialFile {
 public:
  static std::expected<PartialFile, std::string> create(const fs::path& destination);
  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&&) = delete;
  ~PartialFile();

  std::expected<void, std::string> write(const char* data, size_t size);
  // Closes and renames into place. An existing destination is only replaced
  // after the new content is on disk.
  std::expected<void, std::string> commit();
  const fs::path& temp_path() const { return temp_; }

 private:
  PartialFile(int fd, fs::path temp, fs::path destination)
      : fd_(fd), temp_(std::move(temp)), destination_(std::move(destination)) {}
  void discard();

  int fd_ = -1;
  fs::path temp_;
  fs::path destination_;
};

}  // namespace quillmoor

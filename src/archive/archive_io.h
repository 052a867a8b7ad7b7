// Small POSIX file helpers for the archive code: an owned descriptor, full
// reads and writes that retry interrupted calls, and the private temporary
// folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

namespace quillmoor {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Reads up to buf.size() bytes at offset; short only at end of file. -errno on failure.
int64_t read_at(int fd, uint64_t offset, std::span<std::byte> buf);
// Reads from the current position, retrying EINTR. -errno on failure.
int64_t read_some(int fd, std::span<std::byte> buf);
// Writes everything; 0 or an errno.
int write_all(int fd, std::span<const std::byte> data);
int write_all_at(int fd, uint64_t offset, std::span<const std::byte> data);

// $TMPDIR (or /tmp) / quillmoor-<uid>, created 0700 and checked to be ours.
std::expected<std::filesystem::path, std::string> private_temp_dir();

}  // namespace quillmoor

namespace quillmoor {
// Switches the calling thread to a UTF-8 character set for its lifetime, so
// libarchive converts 7z's UTF-16 names (and link targets) instead of failing
// in the "C" locale. Thread-local: nothing else in the process changes.
class Utf8LocaleScope {
 public:
  Utf8LocaleScope();
  ~Utf8LocaleScope();
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  void* previous_ = nullptr;
};
}  // namespace quillmoor

// Small helpers around raw POSIX calls, private to the library.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "quillops/debug_log.h"

namespace quillops {

// The system's own description of an errno value.
inline std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// A call after a copy whose failure leaves a usable copy (an owner, mode or
// time the file system or our rights refuse): a Debug note, no error.
inline void note_ignored_failure(const char* call, const std::filesystem::path& path, int err) {
  debug_note(std::string("Copie : ") + call + " impossible sur " + path.string() + " : " + errno_text(err));
}

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace quillops

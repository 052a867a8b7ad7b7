/*
 * Wraps POSIX descriptor calls so that interrupted calls are retried and, except in read_some,
 * partial transfers are continued; it also sets up a per-user temporary folder and a per-thread
 * UTF-8 locale. Reads return a count or a negative errno, while writes return zero or a positive
 * errno, so the results are tested differently.
 */
#include "archive/archive_io.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_kind.h"

namespace quillmoor {

// A negative value means no descriptor is held, so there is nothing to close.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// pread leaves the file position alone. Asking for 100 bytes at offset 950 of a 1000-byte file
// gets 50, then 0, and returns 50. An error after some bytes were read returns only the error.
int64_t read_at(int fd, uint64_t offset, std::span<std::byte> buf) {
  size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::pread(fd, buf.data() + got, buf.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got);
}

// Makes one successful read, which may be shorter than the buffer; zero means the end of the file.
int64_t read_some(int fd, std::span<std::byte> buf) {
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

// After a failure, part of the data may already be in the file, and the result does not say how
// much.
int write_all(int fd, std::span<const std::byte> data) {
  size_t put = 0;
  while (put < data.size()) {
    ssize_t n = ::write(fd, data.data() + put, data.size() - put);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    put += static_cast<size_t>(n);
  }
  return 0;
}

int write_all_at(int fd, uint64_t offset, std::span<const std::byte> data) {
  size_t put = 0;
  while (put < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + put, data.size() - put, static_cast<off_t>(offset + put));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    put += static_cast<size_t>(n);
  }
  return 0;
}

std::expected<std::filesystem::path, std::string> private_temp_dir() {
  const char* env = std::getenv("TMPDIR");
  std::filesystem::path base = env && *env ? env : "/tmp";
  std::filesystem::path dir = base / ("quillmoor-" + std::to_string(::getuid()));
  // A folder left from an earlier call is accepted at this point and judged by the checks below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_error_text(errno));
  struct stat st {};
  // lstat describes a link itself rather than its target, so a link fails the folder test. Any
  // group or other permission is refused too: 0755 & 077 leaves 055, 0700 leaves 0.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(system_error_text(errno));
  // Someone else's folder, or a link planted in a shared /tmp: not ours to use.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return std::unexpected(system_error_text(EPERM));
  return dir;
}

}  // namespace quillmoor

#include <locale.h>

namespace quillmoor {

namespace {
locale_t utf8_locale() {
  // Built once, on first use, and kept for the life of the process. If neither locale exists the
  // null result is kept as well.
  static locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}
}  // namespace

Utf8LocaleScope::Utf8LocaleScope() {
  // Without a UTF-8 locale previous_ stays null and the destructor changes nothing. Otherwise the
  // scope must end on the thread that began it, as uselocale acts on the calling thread.
  if (locale_t l = utf8_locale()) previous_ = ::uselocale(l);
}

Utf8LocaleScope::~Utf8LocaleScope() {
  if (previous_) ::uselocale(static_cast<locale_t>(previous_));
}

}  // namespace quillmoor

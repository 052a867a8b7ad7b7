/*
 * Reads a regular file into memory without passing a byte limit, even if its size changes
 * meanwhile. The size from fstat picks the first buffer; after that the loop trusts what read()
 * returns, growing the buffer or cutting it to the bytes received. Failures come back as French
 * text.
 */
#include "pdf/pdf_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errno_text.h"

namespace quillmoor {

namespace {

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string read_error(int err) { return "Impossible de lire le fichier : " + platform::errno_text(err); }

std::string too_big(uint64_t limit) {
  return "Le fichier est trop volumineux (plus de " + std::to_string(limit >> 20) + " Mo).";
}

}  // namespace

std::expected<std::vector<uint8_t>, std::string> read_pdf_file(const std::filesystem::path& path, uint64_t limit) {
  // Non-blocking open: a FIFO must not hang the worker before the check below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(read_error(errno));
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(read_error(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(read_error(EISDIR));
  // Pipes, sockets and devices have no size to check against the limit and may never end.
  if (!S_ISREG(st.st_mode)) return std::unexpected(read_error(EINVAL));
  if (static_cast<uint64_t>(st.st_size) > limit) return std::unexpected(too_big(limit));
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      // The file may have grown since fstat: look one byte further.
      uint8_t probe = 0;
      ssize_t n = ::read(fd, &probe, 1);
      while (n < 0 && errno == EINTR) n = ::read(fd, &probe, 1);
      if (n < 0) return std::unexpected(read_error(errno));
      if (n == 0) break;
      if (got + 1 > limit) return std::unexpected(too_big(limit));
      // Here `got` equals the buffer size and is below `limit`, so the new size always has room
      // for the probed byte. A file reported as 0 bytes that yields data goes to 65536, then
      // 131072, up to the limit.
      bytes.resize(std::min<uint64_t>(limit, std::max<uint64_t>(bytes.size() * 2, 65536)));
      bytes[got++] = probe;
      continue;
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(read_error(errno));
    }
    // The file shrank after fstat; the unused tail is cut off below.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace quillmoor

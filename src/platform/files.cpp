/*
 * Opens, reads, writes and replaces files with plain system calls, reporting failure as errno
 * values or as text that names the path. read_whole does the bounded reading for both public
 * readers, which differ just in how they hand on its ReadFailure. replace_file_atomically sends
 * its bytes through write_all into a temporary in the destination's folder; the order of its
 * steps, write, sync, close, rename, keeps a half-written file from showing under the target's
 * name.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quillops/hidden_temp.h"
#include "platform/errno_text.h"

namespace quillmoor::platform {

namespace {

// Takes the errno value as an argument because building the text may itself change errno.
std::string failure(std::string_view what, const fs::path& path, int err) {
  std::string text(what);
  text += " ";
  text += path.string();
  text += ": ";
  text += errno_text(err);
  return text;
}

}  // namespace

// O_APPEND moves each write to the current end, so several writers do not overwrite one another.
int open_append_nofollow(const char* path) {
  return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
}

int open_truncate_nofollow(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
}

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write that makes no progress counts as failure, since looping on it might never end.
    if (n == 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::expected<void, std::string> create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return std::unexpected("empty folder path");
  fs::path current;
  for (const auto& part : dir) {
    // For /a/b this tries /, /a and /a/b in turn. An existing folder, or a link to one, passes
    // because stat follows links; anything else in the way is reported as ENOTDIR. Folders made
    // before a failure stay.
    current /= part;
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return std::unexpected(failure("cannot create folder", current, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

namespace {

struct ReadFailure {
  const char* what;
  int err;
};

std::expected<std::string, ReadFailure> read_whole(const fs::path& path, uint64_t max_bytes) {
  // Non-blocking so that a FIFO in place of the file cannot stall the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(ReadFailure{"cannot open", errno});
  struct stat st {};
  int err = 0;
  // Checks the open descriptor, not the path, so the answer holds for the very file that is read.
  if (::fstat(fd, &st) != 0) err = errno;
  else if (S_ISDIR(st.st_mode)) err = EISDIR;
  else if (!S_ISREG(st.st_mode)) err = EINVAL;
  else if (static_cast<uint64_t>(st.st_size) > max_bytes) err = EFBIG;
  if (err) {
    ::close(fd);
    return std::unexpected(ReadFailure{"cannot read", err});
  }
  // Read straight into the text's own storage, sized for the file as it is
  // now plus one byte to see its end; a file still growing gets more room.
  std::string out;
  // A 10-byte file gets room for 11: one read takes 10 bytes, the next returns 0 and the loop ends
  // without growing the string. With a limit of 10, an eleventh byte shows that the file has
  // outgrown it.
  size_t room = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), max_bytes)) + 1;
  for (;;) {
    int read_err = 0;
    bool ended = false;
    const size_t kept = out.size();
    // Bytes before `kept` survive the resize, so reading goes on behind them, and the returned
    // count becomes the string's length. An error leaves through read_err because the callback can
    // return nothing but a length.
    out.resize_and_overwrite(room, [&](char* p, size_t n) {
      size_t filled = kept;
      while (filled < n) {
        ssize_t got = ::read(fd, p + filled, n - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          read_err = errno;
          break;
        }
        if (got == 0) {
          ended = true;
          break;
        }
        filled += static_cast<size_t>(got);
      }
      return filled;
    });
    if (read_err) {
      ::close(fd);
      return std::unexpected(ReadFailure{"cannot read", read_err});
    }
    if (out.size() > max_bytes) {
      ::close(fd);
      return std::unexpected(ReadFailure{"cannot read", EFBIG});
    }
    if (ended) break;
    room = static_cast<size_t>(std::min<uint64_t>(uint64_t(room) * 2, max_bytes + 1));
  }
  ::close(fd);
  return out;
}

}  // namespace

std::expected<std::string, std::string> read_whole_file(const fs::path& path, uint64_t max_bytes) {
  auto read = read_whole(path, max_bytes);
  if (!read) return std::unexpected(failure(read.error().what, path, read.error().err));
  return std::move(*read);
}

std::expected<std::string, int> read_whole_file_code(const fs::path& path, uint64_t max_bytes) {
  auto read = read_whole(path, max_bytes);
  if (!read) return std::unexpected(read.error().err);
  return std::move(*read);
}

std::expected<void, std::string> replace_file_atomically(const fs::path& target, std::string_view bytes) {
  fs::path dest = target;
  std::error_code ec;
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) dest = resolved;
  }
  // A bare name such as notes.txt has no parent path, and an empty path could not be opened.
  fs::path dir = dest.has_parent_path() ? dest.parent_path() : fs::path(".");
  // A leftover of a write killed before its rename is taken over here. Every
  // error names the file asked for, never the hidden temporary.
  const int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return std::unexpected(failure("cannot write", target, errno));
  quillops::HiddenTemp temp = quillops::open_hidden_temp_for(dirfd, dest.filename().native(), ".qm-tmp", 0600);
  ::close(dirfd);
  const int fd = temp.fd;
  if (fd < 0) return std::unexpected(failure("cannot write", target, errno));
  const std::string tmpl = (dir / temp.name).string();
  // Keep the mode the file had; a new one is private to the user.
  struct stat st {};
  ::fchmod(fd, ::stat(dest.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600);
  // The errno value arrives by value, so the close and unlink in here cannot alter what is
  // reported.
  auto abandon = [&](std::string_view what, int err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return std::unexpected(failure(what, target, err));
  };
  if (!write_all(fd, bytes.data(), bytes.size())) return abandon("cannot write", errno);
  // Synced before the rename, or a crash could leave the target's name on content that never
  // reached the disk.
  if (::fsync(fd) != 0) return abandon("cannot sync", errno);
  // Does not go through abandon, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return std::unexpected(failure("cannot close", target, err));
  }
  if (::rename(tmpl.c_str(), dest.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return std::unexpected(failure("cannot replace", target, err));
  }
  // Make the rename itself durable; a failure here changes nothing we can fix.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace quillmoor::platform

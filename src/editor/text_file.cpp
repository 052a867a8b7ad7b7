#include "editor/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text/lang.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

std::string failure(const fs::path& path, int err) { return path.string() + ": " + std::strerror(err); }

FileStamp stamp_of(const struct stat& st, const fs::path& path) {
  FileStamp stamp;
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // No write bit at all is the read-only attribute, also for root, whom
  // permissions do not stop.
  const bool no_write_bit = (st.st_mode & 0222) == 0;
  stamp.read_only =
      no_write_bit || (::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS));
  return stamp;
}

bool write_everything(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Where a save really lands: the final destination of a chain of links.
fs::path save_destination(const fs::path& target) {
  std::error_code ec;
  if (!fs::is_symlink(target, ec)) return target;
  fs::path resolved = fs::weakly_canonical(target, ec);
  return ec ? target : resolved;
}

}  // namespace

std::expected<FileStamp, std::string> read_file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(failure(path, errno));
  return stamp_of(st, path);
}

TextFileLoad decode_text_file(const fs::path& path) {
  // Non-blocking so that a pipe or device never hangs the interface.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return TextLoadError{failure(path, errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return TextLoadError{failure(path, err)};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return TextLoadError{failure(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL)};
  }
  const FileStamp stamp = stamp_of(st, path);
  if (stamp.size > kEditLimitBytes) {
    ::close(fd);
    return TextTooLarge{stamp.size};
  }
  std::string bytes(stamp.size, '\0');
  size_t have = 0;
  while (true) {
    if (have == bytes.size()) {
      // The file may have grown since fstat; never read past the limit.
      if (bytes.size() > kEditLimitBytes) break;
      bytes.resize(std::min<size_t>(bytes.size() + 65536, kEditLimitBytes + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return TextLoadError{failure(path, err)};
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(have);
  if (have > kEditLimitBytes) return TextTooLarge{have};
  TextLoaded loaded;
  loaded.stamp = stamp;
  if (!decode_text_bytes(std::move(bytes), loaded.decoded)) return TextBinary{};
  return loaded;
}

fs::path atomic_save_temp_path(const fs::path& target) {
  std::string name = target.filename().string();
  if (name.empty() || !is_valid_utf8(name)) name = tr("file", "fichier");
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  return dir / ("." + name + ".quillmoor-tmp-" + std::to_string(::getpid()));
}

namespace {

// The temporaries a killed save of the same file left behind: the process
// named in them no longer runs.
void remove_dead_save_temps(const fs::path& temp) {
  const std::string own = temp.filename().native();
  const std::string prefix = own.substr(0, own.rfind('-') + 1);
  const fs::path dir = temp.parent_path();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!name.starts_with(prefix) || name == own) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    if (::kill(static_cast<pid_t>(std::stol(digits)), 0) == 0 || errno != ESRCH) continue;
    if (it->symlink_status(ec).type() == fs::file_type::regular) ::unlink(it->path().c_str());
  }
}

}  // namespace

std::expected<void, std::string> save_text_atomically(const fs::path& target, std::string_view bytes) {
  const fs::path dest = save_destination(target);
  const fs::path temp = atomic_save_temp_path(dest);
  remove_dead_save_temps(temp);
  struct stat st {};
  const bool existed = ::stat(dest.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // A rename would split the file from its other names: those would keep the
  // old text. Write it in place instead, with the old bytes put back on failure.
  if (existed && st.st_nlink > 1) return write_file_in_place(dest, bytes);

  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(temp.c_str(), kFlags, 0666);
  if (fd < 0 && errno == EEXIST) {
    // A leftover of an earlier run with the same process id; unlinking removes
    // a planted link itself, never what it points to.
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), kFlags, 0666);
  }
  if (fd < 0) return std::unexpected(failure(target, errno));
  auto abandon = [&](int err) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(failure(target, err));
  };
  // The owner and group first (a change of owner clears set-id bits), then
  // the mode. Only a privileged process may give a file away; a user may
  // still keep a group they belong to.
  if (existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
      ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    if (errno != EPERM) return abandon(errno);
    (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  }
  if (existed && ::fchmod(fd, st.st_mode & 07777) != 0) return abandon(errno);
  if (!write_everything(fd, bytes)) return abandon(errno);
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(failure(target, err));
  }
  if (::rename(temp.c_str(), dest.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(failure(target, err));
  }
  // Make the rename itself durable; nothing to undo when this fails.
  const fs::path dir = temp.parent_path();
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

namespace {

bool pwrite_all(int fd, std::string_view bytes) {
  off_t at = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return true;
}

std::expected<void, std::string> write_new_file(const fs::path& target, std::string_view bytes) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(failure(target, errno));
  if (!write_everything(fd, bytes) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(target.c_str());
    return std::unexpected(failure(target, err));
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(target.c_str());
    return std::unexpected(failure(target, err));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_file_in_place(const fs::path& target, std::string_view bytes) {
  int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) return write_new_file(target, bytes);
  if (fd < 0) return std::unexpected(failure(target, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
    ::close(fd);
    return std::unexpected(failure(target, err));
  }
  const uint64_t old_size = static_cast<uint64_t>(st.st_size);
  // Only the bytes the new content covers can be lost; keep them to put back.
  std::string backup(std::min<uint64_t>(old_size, bytes.size()), '\0');
  for (size_t have = 0; have < backup.size();) {
    const ssize_t n = ::pread(fd, backup.data() + have, backup.size() - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(failure(target, err));
    }
    have += static_cast<size_t>(n);
  }
  if (bytes.size() > old_size &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 && errno != EOPNOTSUPP) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(failure(target, err));
  }
  const bool written = pwrite_all(fd, bytes) &&
                       (bytes.size() >= old_size || ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0) &&
                       ::fsync(fd) == 0;
  if (!written) {
    const int err = errno;
    (void)pwrite_all(fd, backup);
    (void)::ftruncate(fd, static_cast<off_t>(old_size));
    (void)::fsync(fd);
    ::close(fd);
    return std::unexpected(failure(target, err));
  }
  if (::close(fd) != 0) return std::unexpected(failure(target, errno));
  return {};
}

bool remove_read_only_attribute(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return false;
  auto now = read_file_stamp(path);
  if (now && !now->read_only) return true;
  (void)::chmod(path.c_str(), st.st_mode & 07777);
  return false;
}

}  // namespace quillmoor

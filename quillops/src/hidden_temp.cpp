#include "quillops/hidden_temp.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillops {

std::string hidden_temp_name(std::string_view name, std::string_view tag, int attempt) {
  std::string middle = attempt == 0 ? std::string() : "." + std::to_string(attempt);
  const size_t room = NAME_MAX - 1 - middle.size() - tag.size();
  std::string out = ".";
  out += name.substr(0, std::min(name.size(), room));
  return out + middle + std::string(tag);
}

int open_hidden_temp(int dirfd, const char* name, mode_t mode) {
  for (int round = 0; round < 4; ++round) {
    const int fd = ::openat(dirfd, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == EWOULDBLOCK) errno = EEXIST;
      return -1;
    }
    auto give_up = [fd](int err) {
      ::close(fd);
      errno = err;
      return -1;
    };
    // A file system without locks (some network and FUSE ones) still gets
    // its write: only a lock held by a live writer sends us to the next name.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return give_up(EEXIST);
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0) return give_up(errno);
    // The name may have moved on between the open and the lock (the writer
    // that held it renamed it over its target): start again on what is there now.
    if (::fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
      ::close(fd);
      continue;
    }
    // Another name for the same file would be truncated with it: pass over.
    if (!S_ISREG(held.st_mode) || held.st_nlink != 1) return give_up(EEXIST);
    if (held.st_size != 0 && ::ftruncate(fd, 0) != 0) return give_up(errno);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

HiddenTemp open_hidden_temp_for(int dirfd, std::string_view target_name, std::string_view tag, mode_t mode) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = hidden_temp_name(target_name, tag, attempt);
    const int fd = open_hidden_temp(dirfd, name.c_str(), mode);
    if (fd >= 0) return {fd, std::move(name)};
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

}  // namespace quillops

#include "platform/rename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmoor {

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return {err, std::generic_category()};
  // No RENAME_NOREPLACE here: a hard link fails on an existing name just as
  // atomically, for anything but a folder.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return {errno, std::generic_category()};
  if (S_ISDIR(st.st_mode)) return {err, std::generic_category()};
  if (::link(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  if (::unlink(from.c_str()) != 0) {
    const int unlink_err = errno;
    ::unlink(to.c_str());
    return {unlink_err, std::generic_category()};
  }
  return {};
}

}  // namespace quillmoor

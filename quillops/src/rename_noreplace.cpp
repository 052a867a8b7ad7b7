#include "quillops/rename_noreplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillops {

int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  return rename_no_replace_without_flag_at(from_dir, from, to_dir, to);
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int err = rename_no_replace_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
  return err == 0 ? std::error_code() : std::error_code(err, std::generic_category());
}

int rename_no_replace_without_flag_at(int from_dir, const char* from, int to_dir, const char* to) {
  struct stat st {};
  if (::fstatat(from_dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::linkat(from_dir, from, to_dir, to, 0) == 0) {
      if (::unlinkat(from_dir, from, 0) == 0) return 0;
      // Never leave the entry under two names.
      const int err = errno;
      ::unlinkat(to_dir, to, 0);
      return err;
    }
    if (errno == EEXIST) return EEXIST;
    // No hard link possible here (vfat, some network file systems, protected
    // links): the rename below says what really stands in the way.
  }
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

}  // namespace quillops

/*
 * Reads folders with getdents64 through an open descriptor and looks at entries with statx,
 * without following a link at the entry's name. A handle reads one batch into its own buffer,
 * next_in_batch walks the records in it, and a new batch is read once that one is used up. The
 * free functions go through an open folder where the caller has one and through the whole path
 * otherwise. Failures come back as the system's error code, taken from errno directly after the
 * call.
 */
#include "platform/dir_enum.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace quillmoor::platform {

namespace {

constexpr long kBufferSize = 64 * 1024;

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

EntryStat from_stat(const struct stat& st) {
  EntryStat s;
  s.is_dir = S_ISDIR(st.st_mode);
  s.is_link = S_ISLNK(st.st_mode);
  // st_size is signed; a negative size becomes 0 rather than a huge unsigned number.
  s.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  s.mtime_sec = st.st_mtim.tv_sec;
  s.mtime_nsec = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  s.device = st.st_dev;
  return s;
}

DirEntryType from_d_type(unsigned char t) {
  switch (t) {
    case DT_REG: return DirEntryType::File;
    case DT_DIR: return DirEntryType::Dir;
    case DT_LNK: return DirEntryType::Link;
    // Unknown means the file system did not fill in the type, so the entry needs a stat to tell;
    // Other is a known type such as a socket, a FIFO or a device.
    case DT_UNKNOWN: return DirEntryType::Unknown;
    default: return DirEntryType::Other;
  }
}

}  // namespace

std::expected<DirHandle, std::error_code> DirHandle::open(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return DirHandle(fd);
}

std::expected<DirHandle, std::error_code> DirHandle::open_no_follow(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return DirHandle(fd);
}

std::expected<DirHandle, std::error_code> DirHandle::open_child(const char* name) const {
  // Resolved from the open descriptor, so the folder is found even when one above it has been
  // renamed meanwhile.
  int fd = ::openat(fd_, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return DirHandle(fd);
}

// The source is left with -1 and null, so its destructor closes and frees nothing.
DirHandle::DirHandle(DirHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::exchange(other.buffer_, nullptr)),
      filled_(other.filled_),
      offset_(other.offset_) {}

// The old descriptor and buffer pass to `other` and are released when that is destroyed. Moving a
// handle onto itself changes nothing.
DirHandle& DirHandle::operator=(DirHandle&& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(buffer_, other.buffer_);
  std::swap(filled_, other.filled_);
  std::swap(offset_, other.offset_);
  return *this;
}

DirHandle::~DirHandle() {
  if (fd_ >= 0) ::close(fd_);
  std::free(buffer_);
}

// The kernel keeps the position in the folder and nothing rewinds it: a second walk on the same
// handle goes on where the first stopped. The buffer is allocated at the first read and reused,
// which overwrites the names of the batch before.
long DirHandle::read_batch() {
  if (!buffer_) {
    buffer_ = static_cast<char*>(std::malloc(kBufferSize));
    if (!buffer_) return -ENOMEM;
  }
  ssize_t n;
  do {
    n = ::getdents64(fd_, buffer_, kBufferSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -errno;
  filled_ = n;
  offset_ = 0;
  return n;
}

bool DirHandle::next_in_batch(const char*& name, size_t& length, DirEntryType& type) {
  while (offset_ < filled_) {
    auto* d = reinterpret_cast<struct dirent64*>(buffer_ + offset_);
    // Records differ in length, so each one says where the next starts. The step comes before the
    // filter, or a skipped "." would be read again without end.
    offset_ += d->d_reclen;
    const char* n = d->d_name;
    // Only "." and ".." are dropped; ".a" and "..." are ordinary names and pass.
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    name = n;
    length = std::strlen(n);
    type = from_d_type(d->d_type);
    return true;
  }
  return false;
}

namespace {

// `name` inside the folder `dirfd` (AT_FDCWD: `name` is a path), never
// through a link at its end.
std::expected<EntryStat, std::error_code> statx_entry(int dirfd, const char* name) {
  struct statx stx;
  if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &stx) != 0)
    return std::unexpected(last_error());
  EntryStat s;
  s.is_dir = S_ISDIR(stx.stx_mode);
  s.is_link = S_ISLNK(stx.stx_mode);
  s.size = stx.stx_size;
  s.mtime_sec = stx.stx_mtime.tv_sec;
  s.mtime_nsec = stx.stx_mtime.tv_nsec;
  s.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  // The mask says whether the kernel reports this attribute at all; a clear bit without it would
  // say nothing.
  if (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
    s.mount_root = (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  } else if (s.is_dir) {
    // Kernels before 5.8 do not say; another device at least is a mount.
    struct stat parent;
    // A path such as "/mnt/disk" is compared with "/mnt". When the parent cannot be read, the
    // entry does not count as a mount, and a bind mount from the same device is not seen this way.
    const bool read = dirfd == AT_FDCWD ? ::stat(fs::path(name).parent_path().c_str(), &parent) == 0
                                        : ::fstat(dirfd, &parent) == 0;
    s.mount_root = read && parent.st_dev != s.device;
  }
  return s;
}

}  // namespace

std::expected<EntryStat, std::error_code> DirHandle::stat_entry(const char* name) const {
  return statx_entry(fd_, name);
}

std::expected<EntryStat, std::error_code> stat_no_follow(const fs::path& path) {
  return statx_entry(AT_FDCWD, path.c_str());
}

std::expected<EntryStat, std::error_code> stat_in(const std::optional<DirHandle>& dir, const char* name,
                                                  const fs::path& path) {
  return dir ? dir->stat_entry(name) : stat_no_follow(path);
}

std::expected<DirHandle, std::error_code> open_in(const std::optional<DirHandle>& dir, const char* name,
                                                  const fs::path& path) {
  return dir ? dir->open_child(name) : DirHandle::open_no_follow(path);
}

std::expected<EntryStat, std::error_code> DirHandle::stat_self() const {
  struct stat st;
  // Asks the descriptor, not a name, so there is no parent to compare with and `mount_root` keeps
  // its false.
  if (::fstat(fd_, &st) != 0) return std::unexpected(last_error());
  return from_stat(st);
}

bool DirHandle::on_kernel_file_system() const {
  struct statfs st;
  // A folder whose file system cannot be read counts as an ordinary one.
  if (::fstatfs(fd_, &st) != 0) return false;
  return st.f_type == PROC_SUPER_MAGIC || st.f_type == SYSFS_MAGIC;
}

}  // namespace quillmoor::platform

#include "archive/archive_safe_write.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive_kind.h"

namespace quillmoor {

namespace {

std::string open_failure(int dirfd, const std::string& name, int err) {
  struct stat st {};
  if ((err == ELOOP || err == ENOTDIR) && ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    return text_symlink_refused();
  return system_error_text(err);
}

// Each part is one plain name: a NUL would cut "..\0x" down to "..".
bool plain_names(std::span<const std::string> parts) {
  for (const std::string& p : parts)
    if (p.empty() || p == "." || p == ".." || p.find('/') != std::string::npos || p.find('\0') != std::string::npos)
      return false;
  return true;
}

}  // namespace

std::expected<DestinationTree, std::string> DestinationTree::open(const std::filesystem::path& root, bool create) {
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) return std::unexpected(system_error_text(ec.value()));
  }
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  DestinationTree t;
  t.root_ = root;
  t.root_fd_.reset(fd);
  return t;
}

std::expected<int, std::string> DestinationTree::open_dirs(std::span<const std::string> parts) {
  if (!plain_names(parts)) return std::unexpected(text_unsafe_entry_path());
  if (parts.empty()) return root_fd_.get();
  if (cached_fd_ && cached_parts_.size() == parts.size() && std::equal(parts.begin(), parts.end(), cached_parts_.begin()))
    return cached_fd_.get();
  UniqueFd current;
  int dirfd = root_fd_.get();
  for (const std::string& name : parts) {
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
      fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) break;
      int err = errno;
      if (err != ENOENT) return std::unexpected(open_failure(dirfd, name, err));
      if (::mkdirat(dirfd, name.c_str(), 0777) != 0 && errno != EEXIST)
        return std::unexpected(system_error_text(errno));
    }
    if (fd < 0) return std::unexpected(system_error_text(ENOENT));
    current.reset(fd);
    dirfd = fd;
  }
  cached_parts_.assign(parts.begin(), parts.end());
  cached_fd_ = std::move(current);
  return cached_fd_.get();
}

std::expected<void, std::string> DestinationTree::make_dirs(std::span<const std::string> parts) {
  auto fd = open_dirs(parts);
  if (!fd) return std::unexpected(fd.error());
  return {};
}

std::expected<UniqueFd, std::string> DestinationTree::create_file(std::span<const std::string> parts) {
  if (parts.empty()) return std::unexpected(system_error_text(EISDIR));
  if (!plain_names(parts)) return std::unexpected(text_unsafe_entry_path());
  auto parent = open_dirs(parts.first(parts.size() - 1));
  if (!parent) return std::unexpected(parent.error());
  const std::string& name = parts.back();
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat st {};
    if (::fstatat(*parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) return std::unexpected(system_error_text(EISDIR));
      // Replacing removes the old name only: a link's target is never touched.
      if (::unlinkat(*parent, name.c_str(), 0) != 0 && errno != ENOENT)
        return std::unexpected(system_error_text(errno));
    }
    int fd = ::openat(*parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EEXIST) return std::unexpected(system_error_text(errno));
  }
  return std::unexpected(system_error_text(EEXIST));
}

void DestinationTree::remove_file(std::span<const std::string> parts) {
  if (parts.empty() || !plain_names(parts)) return;
  auto parent = open_dirs(parts.first(parts.size() - 1));
  if (parent) ::unlinkat(*parent, parts.back().c_str(), 0);
}

}  // namespace quillmoor

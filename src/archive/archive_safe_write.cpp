#include "archive/archive_safe_write.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <utility>

#include "archive/archive_kind.h"
#include "entries/paths.h"
#include "quillops/hidden_temp.h"

namespace quillmoor {

namespace {

std::string open_failure(int dirfd, const std::string& name, int err) {
  struct stat st {};
  if ((err == ELOOP || err == ENOTDIR) && ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    return text_symlink_refused();
  return system_error_text(err);
}

// Each part is one plain name: a NUL would cut "..\0x" down to "..". Tabs,
// line feeds and other control characters are valid Linux names and stay.
bool plain_names(std::span<const std::string> parts) {
  for (const std::string& p : parts)
    if (p.empty() || p == "." || p == ".." || p.find('/') != std::string::npos || p.find('\0') != std::string::npos)
      return false;
  return true;
}

// ".name.qm-tmp", then ".name.1.qm-tmp" ...; a long name is cut so the
// temporary still fits in a file name.
std::string temporary_name(const std::string& name, int attempt) {
  std::string base = name.size() > 200 ? name.substr(0, 200) : name;
  return "." + base + (attempt == 0 ? "" : "." + std::to_string(attempt)) + ".qm-tmp";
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
  t.root_fd_ = std::make_shared<const UniqueFd>(fd);
  return t;
}

std::expected<std::shared_ptr<const UniqueFd>, std::string> DestinationTree::open_dirs(
    std::span<const std::string> parts) {
  if (!plain_names(parts)) return std::unexpected(text_unsafe_entry_path());
  if (parts.empty()) return root_fd_;
  if (cached_fd_ && cached_parts_.size() == parts.size() && std::equal(parts.begin(), parts.end(), cached_parts_.begin()))
    return cached_fd_;
  UniqueFd current;
  int dirfd = root_fd_->get();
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
  cached_fd_ = std::make_shared<const UniqueFd>(std::move(current));
  return cached_fd_;
}

std::expected<void, std::string> DestinationTree::make_dirs(std::span<const std::string> parts) {
  auto fd = open_dirs(parts);
  if (!fd) return std::unexpected(fd.error());
  return {};
}

std::expected<PendingFile, std::string> DestinationTree::create_file(std::span<const std::string> parts) {
  if (parts.empty()) return std::unexpected(system_error_text(EISDIR));
  if (!plain_names(parts)) return std::unexpected(text_unsafe_entry_path());
  auto parent = open_dirs(parts.first(parts.size() - 1));
  if (!parent) return std::unexpected(parent.error());
  const std::string& name = parts.back();
  const int dir = (*parent)->get();
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return std::unexpected(system_error_text(EISDIR));
  PendingFile file;
  // The tree moves on to other folders with later entries; the file keeps
  // this one open for as long as it needs it.
  file.dir_ = std::move(*parent);
  file.name_ = name;
  // A name planted at the temporary's place (even a link) is left alone: the
  // next one is tried. The leftover of a killed extraction is taken over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temporary_name(name, attempt);
    int fd = quillops::open_hidden_temp(dir, temp.c_str(), 0666);
    if (fd >= 0) {
      file.fd_.reset(fd);
      file.temp_name_ = std::move(temp);
      return file;
    }
    if (errno != EEXIST) return std::unexpected(system_error_text(errno));
  }
  return std::unexpected(system_error_text(EEXIST));
}

PendingFile& PendingFile::operator=(PendingFile&& o) noexcept {
  if (this != &o) {
    discard();
    dir_ = std::move(o.dir_);
    fd_ = std::move(o.fd_);
    temp_name_ = std::exchange(o.temp_name_, {});
    name_ = std::move(o.name_);
  }
  return *this;
}

std::expected<void, std::string> PendingFile::commit() {
  if (temp_name_.empty()) return std::unexpected(system_error_text(EBADF));
  if (::close(fd_.release()) != 0) {
    int err = errno;
    discard();
    return std::unexpected(system_error_text(err));
  }
  // rename replaces a file or a link at the target by name; a folder there fails.
  if (::renameat(dir_->get(), temp_name_.c_str(), dir_->get(), name_.c_str()) != 0) {
    int err = errno;
    discard();
    return std::unexpected(system_error_text(err));
  }
  temp_name_.clear();
  dir_.reset();
  return {};
}

void PendingFile::discard() {
  fd_.reset();
  if (!temp_name_.empty() && dir_) ::unlinkat(dir_->get(), temp_name_.c_str(), 0);
  temp_name_.clear();
  dir_.reset();
}

}  // namespace quillmoor

// Permanent deletion. A folder is taken apart with openat/unlinkat from a
// descriptor held on the folder itself, so a link is never followed and a
// file system mounted inside the tree is never entered. The walk keeps its
// own stack of folders and climbs back with "..", checked against the
// folder it came from: depth costs memory, never descriptors or call stack.
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "posix_util.h"
#include "quillops/delete.h"

namespace quillops {

namespace {

struct NodeId {
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t mnt_id = 0;
  bool has_mnt_id = false;
  bool is_dir = false;
};

std::optional<NodeId> node_id(int dir_fd, const char* name, int flags) {
  struct statx stx;
  if (::statx(dir_fd, name, flags | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO | STATX_MNT_ID, &stx) != 0)
    return std::nullopt;
  NodeId id;
  id.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  id.ino = stx.stx_ino;
  id.has_mnt_id = (stx.stx_mask & STATX_MNT_ID) != 0;
  id.mnt_id = stx.stx_mnt_id;
  id.is_dir = S_ISDIR(stx.stx_mode);
  return id;
}

std::optional<NodeId> fd_id(int fd) { return node_id(fd, "", AT_EMPTY_PATH); }

// The device tells file systems apart; the mount id also catches a bind
// mount of the same file system.
bool same_mount(const NodeId& a, const NodeId& b) {
  if (a.dev != b.dev) return false;
  return !(a.has_mnt_id && b.has_mnt_id) || a.mnt_id == b.mnt_id;
}

class Leftovers {
 public:
  void add(std::string item) {
    if (items_.size() < kShown) items_.push_back(std::move(item));
    ++count_;
  }
  size_t count() const { return count_; }
  std::string text() const {
    std::string out = ltext("Left in place: ", "Laisse en place : ");
    for (size_t i = 0; i < items_.size(); ++i) out += (i ? "; " : "") + items_[i];
    if (count_ > items_.size()) out += " (+" + std::to_string(count_ - items_.size()) + ")";
    return out;
  }

 private:
  static constexpr size_t kShown = 5;
  std::vector<std::string> items_;
  size_t count_ = 0;
};

std::string other_fs(const std::string& path) {
  return path + " (" + ltext("another file system, not entered", "autre systeme de fichiers, non parcouru") + ")";
}

struct Frame {
  std::string name;  // in the parent folder
  NodeId id;
  std::string path;  // for messages only
  std::vector<std::string> subdirs;
  size_t leftovers_before = 0;
};

// Reads every name first, then deletes: removing entries while a directory
// stream is open leaves what readdir returns unspecified.
void clear_files(int dir_fd, Frame& frame, const NodeId& root, Leftovers& left) {
  int scan_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = scan_fd >= 0 ? ::fdopendir(scan_fd) : nullptr;
  if (!dir) {
    int err = errno;
    if (scan_fd >= 0) ::close(scan_fd);
    left.add(frame.path + ": " + errno_text(err));
    return;
  }
  std::vector<std::pair<std::string, unsigned char>> names;
  errno = 0;
  while (struct dirent* de = ::readdir(dir)) {
    std::string_view n = de->d_name;
    if (n != "." && n != "..") names.emplace_back(std::string(n), de->d_type);
    errno = 0;
  }
  if (errno != 0) left.add(frame.path + ": " + errno_text(errno));
  ::closedir(dir);

  for (auto& [name, type] : names) {
    std::string path = frame.path + "/" + name;
    if (type != DT_DIR && type != DT_UNKNOWN) {
      if (::unlinkat(dir_fd, name.c_str(), 0) == 0) continue;
      if (errno != EISDIR) {
        if (errno != ENOENT) left.add(path + ": " + errno_text(errno));
        continue;
      }
    }
    auto id = node_id(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW);
    if (!id) {
      if (errno != ENOENT) left.add(path + ": " + errno_text(errno));
      continue;
    }
    if (id->is_dir) {
      if (same_mount(*id, root)) frame.subdirs.push_back(std::move(name));
      else left.add(other_fs(path));
    } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      left.add(path + ": " + errno_text(errno));
    }
  }
}

std::expected<void, std::string> remove_tree(const fs::path& root_path) {
  UniqueFd cur(::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!cur) return std::unexpected(errno_text(errno));
  auto root = fd_id(cur.get());
  if (!root) return std::unexpected(errno_text(errno));
  Leftovers left;
  // A folder that is itself a mount point is not ours to empty.
  if (auto up = node_id(cur.get(), "..", 0); up && !same_mount(*up, *root)) {
    left.add(other_fs(root_path.string()));
    return std::unexpected(left.text());
  }

  std::vector<Frame> stack;
  stack.push_back({root_path.filename().string(), *root, root_path.string(), {}, 0});
  clear_files(cur.get(), stack.back(), *root, left);
  for (;;) {
    Frame& frame = stack.back();
    if (!frame.subdirs.empty()) {
      std::string name = std::move(frame.subdirs.back());
      frame.subdirs.pop_back();
      std::string path = frame.path + "/" + name;
      UniqueFd child(::openat(cur.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child) {
        if (errno != ENOENT) left.add(path + ": " + errno_text(errno));
        continue;
      }
      auto id = fd_id(child.get());
      if (!id || !same_mount(*id, *root)) {  // swapped or mounted since the scan
        left.add(other_fs(path));
        continue;
      }
      cur = std::move(child);
      stack.push_back({name, *id, path, {}, left.count()});
      clear_files(cur.get(), stack.back(), *root, left);
      continue;
    }
    if (stack.size() == 1) break;

    // Climb back; the parent must be the very folder we came down from.
    UniqueFd parent(::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const Frame& above = stack[stack.size() - 2];
    auto id = parent ? fd_id(parent.get()) : std::nullopt;
    if (!id || id->dev != above.id.dev || id->ino != above.id.ino) {
      left.add(frame.path + ": " + ltext("moved while being deleted", "deplace pendant la suppression"));
      return std::unexpected(left.text());
    }
    cur = std::move(parent);
    Frame done = std::move(stack.back());
    stack.pop_back();
    if (::unlinkat(cur.get(), done.name.c_str(), AT_REMOVEDIR) != 0) {
      int err = errno;
      bool explained = (err == ENOTEMPTY || err == EEXIST) && left.count() > done.leftovers_before;
      if (!explained && err != ENOENT) left.add(done.path + ": " + errno_text(err));
    }
  }
  cur.reset();

  if (::rmdir(root_path.c_str()) != 0) {
    int err = errno;
    if (left.count() == 0) return std::unexpected(errno_text(err));
    if (err != ENOTEMPTY && err != EEXIST) left.add(root_path.string() + ": " + errno_text(err));
  }
  if (left.count() > 0) return std::unexpected(left.text());
  return {};
}

}  // namespace

std::expected<void, std::string> delete_path_permanently(const fs::path& given) {
  // "link/" would make the system follow the link.
  fs::path path = given;
  while (path.filename().empty() && path.has_relative_path()) path = path.parent_path();
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return remove_tree(path);
  if (::unlink(path.c_str()) != 0) return std::unexpected(errno_text(errno));
  return {};
}

}  // namespace quillops

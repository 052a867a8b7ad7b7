/*
 * Lists what a copy or move must handle as a flat plan in which a folder comes before its
 * contents, and removes the emptied source folders after a move. Real folders are walked
 * recursively, while links are planned as single items and not entered. Folders store whole paths;
 * other items below them store a name and the folder's index, which job joins on request.
 */
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quillops/transfer.h"
#include "transfer_internal.h"

namespace quillops {

namespace {

struct Listed {
  std::string name;
  bool is_folder = false;
  uint64_t size = 0;
};

bool real_folder(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder's entries in the order the system lists them; nothing when it cannot be read.
std::vector<Listed> list_folder(const fs::path& folder) {
  std::vector<Listed> out;
  // O_NOFOLLOW refuses a folder replaced by a link since it was examined, so the walk does not
  // enter the link's target.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return out;
  // On success the DIR owns fd and closedir closes it; on failure fd is still ours to close.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return out;
  }
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    Listed item{std::string(name)};
    struct stat st;
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      item.is_folder = S_ISDIR(st.st_mode);
      item.size = item.is_folder || st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
    } else {
      // Without a stat result the type hint from readdir decides, and the size stays 0.
      item.is_folder = e->d_type == DT_DIR;
    }
    out.push_back(std::move(item));
  }
  ::closedir(dir);
  return out;
}

// Listings are read whole before descending, so deep trees hold no descriptors open.
fs::path joined(const fs::path& folder, const std::string& name) {
  const std::string& text = folder.native();
  // Avoids a double slash: "/" and "a" give "/a", "/d" and "a" give "/d/a".
  return fs::path(text.ends_with('/') ? text + name : text + "/" + name);
}

// Listings are read whole before descending, so deep trees hold no descriptors open.
void plan_tree(const fs::path& source, const fs::path& target, size_t folder, CompactPlan& plan) {
  for (auto& item : list_folder(source)) {
    if (!item.is_folder) {
      plan.add_in(folder, std::move(item.name), item.size, false);
      continue;
    }
    fs::path s = joined(source, item.name), t = joined(target, item.name);
    plan.add(s, t, 0, true);
    // The contents refer to their folder by index, which stays valid while the vector grows.
    // last() must be taken right after the add, before anything else is appended.
    plan_tree(s, t, plan.last(), plan);
  }
}

}  // namespace

// "/a/b/./" loses one part per round, first to "/a/b/.", then to "/a/b". "/" stays as it is, and
// "." ends up empty.
fs::path without_trailing_dots(const fs::path& path) {
  fs::path p = path;
  while (p.has_relative_path() && (p.filename().empty() || p.filename() == ".")) p = p.parent_path();
  return p;
}

void CompactPlan::add(fs::path source, fs::path target, uint64_t size, bool is_folder) {
  entries_.push_back(Entry{std::move(source), std::move(target), 0, {}, size, is_folder});
}

// The name must not be empty, as job tells the two kinds of entry apart by it, and `folder` must
// index an entry made by add, which has whole paths.
void CompactPlan::add_in(size_t folder, std::string name, uint64_t size, bool is_folder) {
  entries_.push_back(Entry{{}, {}, folder, std::move(name), size, is_folder});
}

TransferJob CompactPlan::job(size_t i) const {
  const Entry& e = entries_[i];
  if (e.name.empty()) return {e.source, e.target, e.size, e.is_folder};
  const Entry& folder = entries_[e.folder];
  return {joined(folder.source, e.name), joined(folder.target, e.name), e.size, e.is_folder};
}

CompactPlan plan_transfer_compact(const std::vector<fs::path>& sources, const fs::path& destination) {
  CompactPlan plan;
  for (const auto& given : sources) {
    fs::path source = without_trailing_dots(given);
    fs::path name = source.filename();
    // Sources such as "/", "." or ".." give no name to use at the destination and are left out.
    if (name.empty() || name == "." || name == "..") continue;
    fs::path target = destination / name;
    struct stat st;
    bool have = ::lstat(source.c_str(), &st) == 0;
    if (have && S_ISDIR(st.st_mode)) {
      plan.add(source, target, 0, true);
      plan_tree(source, target, plan.last(), plan);
    } else {
      // A source that lstat cannot find is still planned, as a file of size 0, so it gets its turn
      // in the worker. st is not filled in then, hence the test of `have` first.
      uint64_t size = have && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
      plan.add(std::move(source), std::move(target), size, false);
    }
  }
  return plan;
}

// Builds the whole paths of all entries at once, the cost the compact form puts off.
std::vector<TransferJob> plan_transfer(const std::vector<fs::path>& sources, const fs::path& destination) {
  CompactPlan compact = plan_transfer_compact(sources, destination);
  std::vector<TransferJob> plan;
  plan.reserve(compact.size());
  for (size_t i = 0; i < compact.size(); ++i) plan.push_back(compact.job(i));
  return plan;
}

// Works bottom up and removes folders only. A folder that still holds something is kept and counts
// as success; an error comes back just for listing or removing this folder itself.
std::expected<void, std::string> remove_emptied_tree(const fs::path& path) {
  if (!real_folder(path)) return {};
  std::error_code ec;
  auto list = [&](std::vector<fs::path>& out) {
    out.clear();
    fs::directory_iterator it(path, ec), end;
    for (; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return !ec;
  };
  std::vector<fs::path> entries;
  if (!list(entries)) return std::unexpected(ec.message());
  std::sort(entries.begin(), entries.end());
  // A subfolder's failure can be dropped: if it remains, the second listing finds it and this
  // folder is kept.
  for (const auto& e : entries)
    if (real_folder(e)) (void)remove_emptied_tree(e);
  if (!list(entries)) return std::unexpected(ec.message());
  if (!entries.empty()) return {};
  // rmdir refuses a folder that is not empty, so a file arriving after the second listing is not
  // lost.
  if (::rmdir(path.c_str()) != 0) return std::unexpected(system_error_text(errno));
  return {};
}

}  // namespace quillops

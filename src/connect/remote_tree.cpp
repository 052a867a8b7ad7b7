/*
 * Builds the flat lists the transfer jobs work through and holds the small path helpers for server
 * names. Both walks go depth first and add a folder before its contents, so a job that follows the
 * order creates each folder before the files in it. They guard against endless trees differently:
 * the local walk remembers the folders it is inside, the remote one refuses links to folders and
 * limits the depth.
 */
#include "connect/remote_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "entries/paths.h"
#include "text/lang.h"

#include <fmt/format.h>

namespace quillmoor {
namespace {

using FolderId = std::pair<dev_t, ino_t>;

void local_walk(const fs::path& local, const std::string& remote, std::vector<TransferItem>& plan,
                std::vector<FolderId>& walk) {
  struct stat st {};
  // stat follows links, so a link to a folder is walked as a folder. What cannot be read is still
  // planned, as a file of size 0, and does not vanish from the job.
  const bool readable = ::stat(local.c_str(), &st) == 0;
  const bool is_dir = readable && S_ISDIR(st.st_mode);
  plan.push_back({remote, local, is_dir || !readable ? 0 : static_cast<uint64_t>(st.st_size), is_dir, {}});
  if (!is_dir) return;
  const FolderId id{st.st_dev, st.st_ino};
  // The device is part of the identity because inode numbers are unique only within one file
  // system. With "/a/loop" linking to "/a", both are planned and the walk ends at "loop".
  if (std::find(walk.begin(), walk.end(), id) != walk.end()) return;
  std::vector<fs::path> children;
  std::error_code ec;
  fs::directory_iterator it(local, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) children.push_back(it->path());
  std::stable_sort(children.begin(), children.end(),
                   [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  walk.push_back(id);
  for (const fs::path& child : children)
    local_walk(child, remote_child_path(remote, utf8_lossy(child.filename().native())), plan, walk);
  // Only folders the walk is currently inside stay listed, so a folder reached through two sibling
  // links is planned in full both times.
  walk.pop_back();
}

std::string linked_folder_text(std::string_view remote) {
  return fmt::format("{} ({})",
                     tr("Not downloaded: a link to a folder inside the selection is not followed",
                        "Non telecharge : un lien vers un dossier a l'interieur de la selection n'est pas suivi"),
                     remote);
}

void remote_walk(RemoteBackend& backend, const std::string& remote, const fs::path& local, bool is_dir, uint64_t size,
                 std::vector<TransferItem>& plan, int depth) {
  if (!is_dir) {
    plan.push_back({remote, local, size, false, {}});
    return;
  }
  // Must stay the last entry until the listing is back, because a refusal replaces it through
  // plan.back().
  plan.push_back({remote, local, 0, true, {}});
  // The selected entry has depth 0, so a folder at depth 64 is still planned but no longer listed.
  if (depth >= kMaxRemoteDepth) return;
  auto rows = backend.list(remote);
  if (!rows) {
    // What the server would not list is the folder's error, never an empty folder.
    plan.back() = {remote, local, 0, false, rows.error()};
    return;
  }
  for (const RemoteEntry& e : *rows) {
    if (!downloadable_name(e.name)) continue;
    // Links to files pass this test and are planned like ordinary files.
    if (e.is_link && e.is_dir) {
      // A link back to an ancestor would make the tree endless.
      const std::string child = remote_child_path(remote, e.name);
      plan.push_back({child, local / e.name, 0, false, linked_folder_text(child)});
      continue;
    }
    remote_walk(backend, remote_child_path(remote, e.name), local / e.name, e.is_dir, e.size, plan, depth + 1);
  }
}

}  // namespace

std::string remote_child_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.ends_with('/')) out += '/';
  out += name;
  return out;
}

// "/a/b" gives "/a", while "/a" and a bare "a" both give "/".
std::string remote_parent_path(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos || slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole text is the name. "/a/"
// gives an empty name.
std::string remote_last_name(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

// Server names and the new names typed in answer to a conflict both pass through here, so a change
// affects uploads as well.
bool downloadable_name(std::string_view name) {
  return is_plain_name(name) && name.find(':') == std::string_view::npos;
}

// Each source starts with an empty walk, so loops are detected per source and a folder selected
// twice is planned twice.
void collect_local_tree(const fs::path& local, const std::string& remote, std::vector<TransferItem>& plan) {
  std::vector<FolderId> walk;
  local_walk(local, remote, plan, walk);
}

void collect_remote_tree(RemoteBackend& backend, const std::string& remote, const fs::path& local, bool is_dir,
                         uint64_t size, std::vector<TransferItem>& plan) {
  remote_walk(backend, remote, local, is_dir, size, plan, 0);
}

}  // namespace quillmoor

/*
 * Runs an operation from the test's side and builds the folders it works on. drive() is the
 * centre: it takes messages off the progress channel, sorts them by type into a RunLog and sends
 * conflict answers back on the control channel, until a final message has come and the channel has
 * closed, or until it gives up with a recorded failure. Around it, make_tree() lays out the input,
 * and list_tree() and leftover_temporaries() turn the outcome into sorted lists that a test can
 * compare whole.
 */
#include "ops_test_util.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace opstest {

using namespace quillops;

RunLog drive(OperationHandle& handle, const Answerer& answer, std::chrono::seconds limit) {
  RunLog log;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (log.final_messages == 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Once the deadline has passed, `left` is zero or negative; the floor of 1 ms still lets a
    // message that is already queued be taken before the run counts as timed out.
    auto next = handle.progress.recv_timeout(std::max(left, std::chrono::milliseconds(1)));
    if (!next) {
      ADD_FAILURE() << (next.error == RecvError::Disconnected ? "worker ended without a final message"
                                                               : "operation timed out");
      return log;
    }
    std::visit(
        [&](auto&& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, progress::Started>) {
            EXPECT_FALSE(log.started) << "Started twice";
            log.started = m;
          } else if constexpr (std::is_same_v<M, progress::Progress>) {
            log.progress.push_back(m);
          } else if constexpr (std::is_same_v<M, progress::WithinFile>) {
            log.within.push_back(m);
          } else if constexpr (std::is_same_v<M, progress::Conflict>) {
            log.conflicts.push_back(m.path);
            // Without an answerer nothing is sent back, so the failure is recorded and the loop
            // goes on receiving until a final message, a closed channel or the limit ends it.
            if (answer) handle.control.send(control::Conflict{answer(m.path)});
            else ADD_FAILURE() << "unexpected conflict on " << m.path;
          } else if constexpr (std::is_same_v<M, progress::ItemError>) {
            log.errors.push_back(m);
          } else if constexpr (std::is_same_v<M, progress::Finished>) {
            log.finished = m;
            ++log.final_messages;
          } else if constexpr (std::is_same_v<M, progress::Cancelled>) {
            log.cancelled = true;
            ++log.final_messages;
          }
        },
        *next.value);
  }
  // The worker ends right after its final message; wait for that so the
  // files are settled before the test looks at them.
  while (auto extra = handle.progress.recv()) ADD_FAILURE() << "message after the final one";
  return log;
}

void make_tree(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [rel, content] : files) {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    qmtest::write_file(p, content);
  }
}

std::vector<std::string> list_tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    // Links are tested first because is_directory() follows them: a link to a folder would
    // otherwise be listed as "name/" and its target lost.
    if (it->is_symlink()) rel += " -> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) rel += "/";
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> leftover_temporaries(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : list_tree(root))
    if (e.find(".qmpart-") != std::string::npos) out.push_back(e);
  return out;
}

TmpfsMount::TmpfsMount(const std::string& size) {
  std::string opts = "size=" + size + ",mode=0755";
  if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, opts.c_str()) == 0) mounted_ = true;
  else why_not_ = std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
  // A plain unmount fails while something in the mount is still in use; the lazy one detaches it
  // at once. Both run before dir_ is destroyed, since members go after this body.
  if (mounted_ && ::umount(dir_.path().c_str()) != 0) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

bool set_inode_flag(const fs::path& path, int flag, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  // Starting from the flags just read keeps the others as they were. If that read failed, the &&
  // below skips the write.
  flags = on ? (flags | flag) : (flags & ~flag);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

}  // namespace opstest

/*
 * Runs trash operations to their end and builds the surroundings their tests need. run_operation
 * gathers an operation's messages while answering its questions, and summarize turns the result
 * into lines a test can compare. The mount and privilege objects change the system in their
 * constructor, undo it in their destructor and report failure through an accessor, so a test
 * checks that before relying on them. The remaining helpers look at the outcome from outside: file
 * modes, the trash listing and the output of a real program.
 */
#include "trash_test_util.h"

#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quillops/trash.h"
#include "temp_dir.h"
#include "wait.h"

extern char** environ;

namespace trashtest {

using namespace quillops;

std::vector<OpProgress> run_operation(OperationHandle handle, std::vector<std::vector<OpControl>> replies) {
  std::vector<OpProgress> got;
  size_t question = 0;
  for (;;) {
    auto next = handle.progress.recv_timeout(qmtest::kWaitLimit);
    if (!next) {
      if (next.error == RecvError::Timeout) ADD_FAILURE() << "operation stalled";
      else ADD_FAILURE() << "progress channel closed without a final message";
      break;
    }
    got.push_back(*next.value);
    const OpProgress& msg = got.back();
    if (std::holds_alternative<progress::TrashFailed>(msg)) {
      // question counts TrashFailed messages, not controls: with {{a, b}, {c}} the first gets a
      // and b, the second gets c, and a third is a failure. An empty inner list sends nothing and
      // still counts as scripted.
      if (question < replies.size()) {
        for (auto& r : replies[question]) handle.control.send(r);
      } else {
        ADD_FAILURE() << "unexpected TrashFailed for " << std::get<progress::TrashFailed>(msg).path;
        handle.control.send(control::Cancel{});
      }
      ++question;
    }
    if (std::holds_alternative<progress::Finished>(msg) || std::holds_alternative<progress::Cancelled>(msg)) {
      // The worker ends right after its final message: wait until it has
      // dropped its end, so that nothing of it outlives the test.
      auto after = handle.progress.recv_timeout(qmtest::kWaitLimit);
      if (after) ADD_FAILURE() << "message after the final one";
      else if (after.error == RecvError::Timeout) ADD_FAILURE() << "the worker never ended";
      break;
    }
  }
  return got;
}

std::vector<std::string> summarize(const std::vector<OpProgress>& msgs, const fs::path& root) {
  auto rel = [&](const fs::path& p) { return p.lexically_relative(root).string(); };
  const std::string prefix = root.parent_path().string() + "/";
  auto text = [&](std::string m) {
    // The search starts over after each cut, so a message naming two paths loses both prefixes:
    // with root /t/x, "/t/x/a" becomes "x/a".
    for (size_t at; (at = m.find(prefix)) != std::string::npos;) m.erase(at, prefix.size());
    return m;
  };
  std::vector<std::string> lines;
  for (const auto& m : msgs) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, progress::Started>) {
            lines.push_back("Started " + std::to_string(v.files_total));
          } else if constexpr (std::is_same_v<T, progress::Progress>) {
            lines.push_back("Progress " + rel(v.label) + " " + std::to_string(v.files_done) + "/" +
                            std::to_string(v.files_total));
          } else if constexpr (std::is_same_v<T, progress::Conflict>) {
            lines.push_back("Conflict " + rel(v.path));
          } else if constexpr (std::is_same_v<T, progress::ItemError>) {
            lines.push_back("ItemError " + rel(v.path) + ": " + text(v.message));
          } else if constexpr (std::is_same_v<T, progress::Finished>) {
            lines.push_back("Finished " + std::to_string(v.done) + " " + std::to_string(v.errors));
          } else if constexpr (std::is_same_v<T, progress::Cancelled>) {
            lines.push_back("Cancelled");
          } else if constexpr (std::is_same_v<T, progress::Trashed>) {
            std::string line = "Trashed";
            for (const auto& e : v.entries) line += " " + rel(e.path);
            lines.push_back(line);
          } else if constexpr (std::is_same_v<T, progress::TrashFailed>) {
            lines.push_back("TrashFailed " + rel(v.path) + ": " + text(v.message));
          }
        },
        m);
  }
  return lines;
}

OpControl answer(TrashFailedAnswer a) { return control::TrashFailedAnswer{static_cast<uint8_t>(a)}; }

TmpfsMount::TmpfsMount(const fs::path& dir) : dir_(dir) {
  fs::create_directories(dir);
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=8m,mode=0755") == 0) mounted_ = true;
  else error_ = std::strerror(errno);
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH takes the mount out of the tree even while a file in it is open, where a plain
  // unmount would fail as busy.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

BindMount::BindMount(const fs::path& source, const fs::path& target) : target_(target) {
  fs::create_directories(target);
  mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

BindMount::~BindMount() {
  if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
}

PermissionsApply::PermissionsApply() {
  // Without root there is nothing to take away: ok_ stays true and the destructor, seeing changed_
  // false, does nothing.
  if (::geteuid() != 0) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the interface moves 64 capability bits in two 32-bit halves, so the array needs
  // both elements.
  __user_cap_data_struct data[2];
  if (::syscall(SYS_capget, &header, data) != 0) {
    ok_ = false;
    return;
  }
  saved_[0] = data[0].effective;
  saved_[1] = data[1].effective;
  // Both numbers are below 32, so they sit in the first half. Only the effective set loses them;
  // the permitted set keeps them, which lets the destructor raise them again.
  data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  if (::syscall(SYS_capset, &header, data) != 0) {
    ok_ = false;
    return;
  }
  changed_ = true;
}

PermissionsApply::~PermissionsApply() {
  if (!changed_) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2];
  // The sets are per thread, so the object must be destroyed on the thread that made it.
  if (::syscall(SYS_capget, &header, data) != 0) return;
  data[0].effective = saved_[0];
  data[1].effective = saved_[1];
  ::syscall(SYS_capset, &header, data);
}

CommandResult run_command(const std::vector<std::string>& argv) {
  CommandResult result;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // The parent's write end is closed by now, otherwise read would never see the end. Output is
  // drained before waitpid because a child that fills the pipe blocks until someone reads.
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, the same as a program that could
    // not be started.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(pipe_fds[0]);
  return result;
}

std::vector<RecycleBinEntry> trash_entries_for(const fs::path& original) {
  std::vector<RecycleBinEntry> found;
  auto listing = list_trash();
  EXPECT_TRUE(listing.has_value()) << (listing ? "" : listing.error());
  if (!listing) return found;
  for (const auto& e : *listing) {
    auto info = parse_trashinfo(qmtest::read_file(e.id));
    // The trashinfo path may be relative, such as sub/f.txt, so only its last part is compared and
    // the folder comes from the entry. Trashing the same path twice gives two matches.
    if (info && e.original_parent == original.parent_path() &&
        fs::path(info->path).filename() == original.filename())
      found.push_back(e);
  }
  return found;
}

mode_t mode_of(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace trashtest

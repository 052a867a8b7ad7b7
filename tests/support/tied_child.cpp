/*
 * Starts a program by fork and exec and tells the caller at once whether the exec worked. The path
 * and argument array are built before the fork, so the child has nothing to allocate. The parent
 * then blocks on a close-on-exec pipe, which yields either the child's errno or end of file. A
 * child whose exec failed is reaped here; a running one is the caller's to wait for.
 */
#include "tied_child.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qmtest {

namespace {

std::string on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  // The `<=` gives a trailing colon its empty last entry, read as the current directory: "/bin:"
  // tries /bin, then ".".
  for (size_t at = 0; at <= rest.size();) {
    size_t colon = rest.find(':', at);
    if (colon == std::string::npos) colon = rest.size();
    std::string dir = rest.substr(at, colon - at);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = colon + 1;
  }
  return name;
}

}  // namespace

pid_t start_tied_child(const std::vector<std::string>& argv, char* const* envp,
                       const std::vector<std::pair<int, int>>& dups) {
  if (argv.empty()) return -EINVAL;
  const std::string program = on_path(argv[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int errs[2];  // carries errno from a failed exec; a good exec closes it
  if (::pipe2(errs, O_CLOEXEC) != 0) return -errno;
  const bool tie = ::syscall(SYS_gettid) == ::getpid();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (tie) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // A parent that died before prctl took effect would send no signal; the changed parent pid
      // shows it.
      if (::getppid() != parent) ::_exit(127);
    }
    for (const auto& [child_fd, here] : dups) ::dup2(here, child_fd);
    ::execve(program.c_str(), args.data(), envp);
    int err = errno;
    ssize_t ignored = ::write(errs[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  // Saved before close can overwrite errno. The write end must be closed here, or the read below
  // would never see end of file.
  const int fork_errno = errno;
  ::close(errs[1]);
  if (pid < 0) {
    ::close(errs[0]);
    return -fork_errno;
  }
  int exec_errno = 0;
  const bool failed = ::read(errs[0], &exec_errno, sizeof exec_errno) == sizeof exec_errno;
  ::close(errs[0]);
  if (failed) {
    ::waitpid(pid, nullptr, 0);
    return -exec_errno;
  }
  return pid;
}

}  // namespace qmtest

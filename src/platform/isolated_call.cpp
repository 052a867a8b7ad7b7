#include "platform/isolated_call.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quillmoor::platform {

namespace {

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

[[noreturn]] void child_main(int out, const std::function<std::string()>& work) {
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
  }
  std::string result;
  try {
    result = work();
  } catch (...) {
    ::_exit(2);
  }
  // The length first: a copy that dies half way through is told apart.
  const uint64_t size = result.size();
  const bool ok = write_all(out, reinterpret_cast<const char*>(&size), sizeof size) &&
                  write_all(out, result.data(), result.size());
  ::_exit(ok ? 0 : 3);
}

}  // namespace

std::expected<std::string, IsolatedFailure> run_isolated(const std::function<std::string()>& work,
                                                         std::chrono::milliseconds limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IsolatedFailure::System);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected(IsolatedFailure::System);
  }
  if (pid == 0) {
    ::close(fds[0]);
    child_main(fds[1], work);
  }
  ::close(fds[1]);
  std::string got;
  bool timed_out = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;  // the deadline check above decides
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return std::unexpected(IsolatedFailure::TimedOut);
  uint64_t size = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.size() < sizeof size)
    return std::unexpected(IsolatedFailure::Crashed);
  std::memcpy(&size, got.data(), sizeof size);
  if (got.size() - sizeof size != size) return std::unexpected(IsolatedFailure::Crashed);
  got.erase(0, sizeof size);
  return got;
}

}  // namespace quillmoor::platform

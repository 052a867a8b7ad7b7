#include "platform/isolated_call.h"

#include "platform/copy_process.h"
#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace quillmoor::platform {

namespace {

// The answer's end: a byte that says the work completed. A copy that dies
// half way through sends none.
constexpr char kCompleted = 'K';

// Processor time, not waiting: see copy_process::extend_cpu_limit. A copy
// that serves one call also gets killed a second past it.
void apply_cpu_limit(std::chrono::milliseconds time) {
  rlimit r{};
  r.rlim_cur = static_cast<rlim_t>((time.count() + 999) / 1000);
  r.rlim_max = r.rlim_cur + 1;
  ::setrlimit(RLIMIT_CPU, &r);
}

[[noreturn]] void child_main(int out, const std::function<bool(const IsolatedSend&)>& work, uint64_t memory,
                             std::chrono::milliseconds time) {
  copy_process::silence_output();
  copy_process::default_fault_handlers();
  copy_process::apply_memory_ceiling(copy_process::data_bytes_now(), memory);
  apply_cpu_limit(time);
  // Each piece goes with its length first, so the reader tells pieces from the end.
  IsolatedSend send = [out](std::string_view piece) {
    const uint64_t size = piece.size();
    return write_all(out, &size, sizeof size) &&
           write_all(out, piece.data(), piece.size());
  };
  bool completed = false;
  try {
    completed = work(send);
  } catch (...) {
    ::_exit(2);
  }
  const uint64_t end = UINT64_MAX;
  const bool ok = completed && write_all(out, &end, sizeof end) &&
                  write_all(out, &kCompleted, 1);
  ::_exit(ok ? 0 : 3);
}

// Splits the stream back into pieces: length, bytes, ..., then the end mark.
class PieceReader {
 public:
  explicit PieceReader(const std::function<void(std::string_view)>& take) : take_(take) {}
  void feed(const char* data, size_t n) {
    while (n > 0 && !bad_) {
      if (ended_) {
        if (!completed_ && data[0] == kCompleted) completed_ = true;
        else bad_ = true;
        ++data, --n;
        continue;
      }
      if (left_ == 0) {
        const size_t want = sizeof(uint64_t) - header_fill_;
        const size_t got = std::min(want, n);
        std::memcpy(header_ + header_fill_, data, got);
        header_fill_ += got, data += got, n -= got;
        if (header_fill_ < sizeof(uint64_t)) continue;
        header_fill_ = 0;
        std::memcpy(&left_, header_, sizeof left_);
        if (left_ == UINT64_MAX) {
          left_ = 0;
          ended_ = true;
        }
        continue;
      }
      const size_t got = static_cast<size_t>(std::min<uint64_t>(left_, n));
      take_(std::string_view(data, got));
      left_ -= got, data += got, n -= got;
    }
  }
  bool completed() const { return completed_ && !bad_ && left_ == 0; }

 private:
  const std::function<void(std::string_view)>& take_;
  char header_[sizeof(uint64_t)]{};
  size_t header_fill_ = 0;
  uint64_t left_ = 0;
  bool ended_ = false, completed_ = false, bad_ = false;
};

enum class Attempt { Done, Stuck };

// One copy, from the fork to its end. `delivered` tells whether any piece
// reached `take`: a copy stuck after that cannot be run again.
std::expected<Attempt, IsolatedFailure> run_copy(const std::function<bool(const IsolatedSend&)>& work,
                                                 const std::function<void(std::string_view)>& take,
                                                 const IsolationLimits& limits, bool& delivered) {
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
    child_main(fds[1], work, limits.memory, limits.time);
  }
  ::close(fds[1]);
  const std::function<void(std::string_view)> counted = [&](std::string_view piece) {
    delivered = true;
    take(piece);
  };
  PieceReader reader(counted);
  std::optional<IsolatedFailure> stopped;
  bool stuck = false;
  int lock_looks = 0;
  // Past its processor time the copy is ended by the system; a copy that
  // takes no processor time at all ends here, with room left for a machine
  // busy with other work.
  const auto deadline = std::chrono::steady_clock::now() + limits.time * 4;
  // A pipe holds 64 KiB: a read never returns more, and a larger buffer
  // would only be zeroed for nothing on every call.
  std::vector<char> buf(size_t(64) << 10);
  for (;;) {
    if (limits.cancel && limits.cancel->load()) {
      stopped = IsolatedFailure::Cancelled;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      stopped = IsolatedFailure::TimedOut;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // A tenth of a second at most between looks at the cancel flag, a
    // quarter between looks at a copy that may be stuck on a lock.
    int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), limits.cancel ? 100 : 250)));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      // Seen on the lock twice, a quarter of a second apart.
      lock_looks = copy_process::blocked_on_a_lock(pid) ? lock_looks + 1 : 0;
      if (lock_looks >= 2) {
        stuck = true;
        break;
      }
      continue;
    }
    if (r < 0) continue;  // the checks above decide
    ssize_t n = ::read(fds[0], buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lock_looks = 0;
    reader.feed(buf.data(), static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (stopped || stuck) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (stuck) return Attempt::Stuck;
  if (stopped) return std::unexpected(*stopped);
  if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
    return std::unexpected(IsolatedFailure::TimedOut);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !reader.completed())
    return std::unexpected(IsolatedFailure::Crashed);
  return Attempt::Done;
}

}  // namespace

std::expected<void, IsolatedFailure> run_isolated_streamed(const std::function<bool(const IsolatedSend&)>& work,
                                                           const std::function<void(std::string_view)>& take,
                                                           const IsolationLimits& limits,
                                                           const std::function<void()>& start_over) {
  // A copy stuck on a lock held at its fork says nothing of the work: a new
  // copy is made, the lock most likely free by then.
  constexpr int kAttempts = 4;
  for (int attempt = 1;; ++attempt) {
    bool delivered = false;
    auto ended = run_copy(work, take, limits, delivered);
    if (!ended) return std::unexpected(ended.error());
    if (*ended == Attempt::Done) return {};
    if (delivered && !start_over) return std::unexpected(IsolatedFailure::Stuck);
    if (attempt == kAttempts) return std::unexpected(delivered ? IsolatedFailure::Stuck : IsolatedFailure::TimedOut);
    if (delivered) start_over();
  }
}

std::expected<std::string, IsolatedFailure> run_isolated_within(const std::function<std::string()>& work,
                                                                const IsolationLimits& limits) {
  std::string got;
  auto done = run_isolated_streamed([&](const IsolatedSend& send) { return send(work()); },
                                    [&](std::string_view piece) { got.append(piece); }, limits,
                                    [&] { got.clear(); });
  if (!done) return std::unexpected(done.error());
  return got;
}

std::expected<std::string, IsolatedFailure> run_isolated(const std::function<std::string()>& work,
                                                         std::chrono::milliseconds limit) {
  IsolationLimits limits;
  limits.time = limit;
  return run_isolated_within(work, limits);
}

}  // namespace quillmoor::platform

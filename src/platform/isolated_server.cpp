#include "platform/isolated_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/copy_process.h"
#include "platform/files.h"

namespace quillmoor::platform {

namespace {

// A request: serial, length, bytes. An answer: serial, length, bytes, then
// the address and length of its block in the copy. A request of this length
// asks for the last block through the socket instead.
constexpr uint64_t kSendBlock = UINT64_MAX;
// No answer of the copy is larger; a longer one is a confused copy.
constexpr uint64_t kMaxAnswer = uint64_t(1) << 30;

using Clock = std::chrono::steady_clock;

// Writes to a copy that died fail with EPIPE rather than end the program.
bool send_all(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool send_message(int fd, uint64_t serial, std::string_view bytes) {
  const uint64_t head[2] = {serial, bytes.size()};
  return send_all(fd, head, sizeof head) && send_all(fd, bytes.data(), bytes.size());
}

// The block out of the copy's memory in as many reads as it takes.
bool read_from_copy(pid_t pid, uint64_t address, std::span<uint8_t> into) {
  size_t done = 0;
  while (done < into.size()) {
    iovec local{into.data() + done, into.size() - done};
    iovec remote{reinterpret_cast<void*>(address + done), into.size() - done};
    const ssize_t n = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

IsolatedServer::IsolatedServer(Start start, Serve serve, IsolationLimits limits)
    : start_(std::move(start)), serve_(std::move(serve)), limits_(limits) {}

IsolatedServer::~IsolatedServer() { end_copy(); }

void IsolatedServer::end_copy() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = 0;
}

// After the socket closed without an answer: how the copy ended.
IsolatedFailure IsolatedServer::ended_how() {
  // A copy that closed its end is on its way out; one that lingers is
  // ended after a while.
  int status = 0;
  pid_t got = 0;
  for (int look = 0; look < 300; ++look) {
    got = ::waitpid(pid_, &status, WNOHANG);
    if (got != 0 && !(got < 0 && errno == EINTR)) break;
    ::usleep(10000);
  }
  if (got == pid_) {
    pid_ = 0;
    end_copy();
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
      return IsolatedFailure::TimedOut;
    return IsolatedFailure::Crashed;
  }
  end_copy();
  return IsolatedFailure::Crashed;
}

void IsolatedServer::serve_in_copy(int sock) {
  // The copy holds nothing of the program's open files but its socket: a
  // connection or pipe of the program must close when the program closes it.
  if (sock > 3) ::close_range(3, static_cast<unsigned>(sock) - 1, 0);
  ::close_range(static_cast<unsigned>(sock) + 1, ~0u, 0);
  copy_process::silence_output();
  copy_process::default_fault_handlers();
  copy_process::apply_memory_ceiling(copy_process::data_bytes_now(), limits_.memory);
  Answer last;
  auto answer = [&](uint64_t serial, const Answer& a) {
    const uint64_t tail[2] = {reinterpret_cast<uintptr_t>(a.block.data()), a.block.size()};
    return send_message(sock, serial, a.bytes) && send_all(sock, tail, sizeof tail);
  };
  try {
    copy_process::extend_cpu_limit(limits_.time);
    last.bytes = start_();
    if (!answer(0, last)) ::_exit(3);
    for (;;) {
      uint64_t head[2];
      if (!read_all(sock, head, sizeof head)) ::_exit(0);  // the program let go
      if (head[1] == kSendBlock) {
        if (!send_all(sock, last.block.data(), last.block.size())) ::_exit(3);
        continue;
      }
      if (head[1] > kMaxAnswer) ::_exit(3);
      std::string request(head[1], '\0');
      if (!read_all(sock, request.data(), request.size())) ::_exit(0);
      copy_process::extend_cpu_limit(limits_.time);
      last = serve_(request);
      if (!answer(head[0], last)) ::_exit(3);
    }
  } catch (...) {
    ::_exit(2);
  }
}

std::expected<IsolatedServer::Outcome, IsolatedFailure> IsolatedServer::launch(std::string& said) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::unexpected(IsolatedFailure::System);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected(IsolatedFailure::System);
  }
  if (pid == 0) {
    ::close(fds[0]);
    serve_in_copy(fds[1]);
  }
  ::close(fds[1]);
  pid_ = pid;
  socket_ = fds[0];
  serial_ = 0;
  return await_answer({}, said);
}

std::expected<IsolatedServer::Outcome, IsolatedFailure> IsolatedServer::await_answer(std::span<uint8_t> block,
                                                                                     std::string& said) {
  // Past its processor time the copy is ended by the system; a copy that
  // takes no processor time at all ends here, with room left for a machine
  // busy with other work.
  const auto deadline = Clock::now() + limits_.time * 4;
  int lock_looks = 0;
  auto receive = [&](void* into, size_t n) -> std::expected<Outcome, IsolatedFailure> {
    char* at = static_cast<char*>(into);
    while (n > 0) {
      if (limits_.cancel && limits_.cancel->load()) {
        end_copy();
        return std::unexpected(IsolatedFailure::Cancelled);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        end_copy();
        return std::unexpected(IsolatedFailure::TimedOut);
      }
      pollfd p{socket_, POLLIN, 0};
      // A tenth of a second at most between looks at the cancel flag, a
      // quarter between looks at a copy that may be stuck on a lock.
      const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), limits_.cancel ? 100 : 250)));
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) {
        // Seen on the lock twice, a quarter of a second apart.
        lock_looks = copy_process::blocked_on_a_lock(pid_) ? lock_looks + 1 : 0;
        if (lock_looks >= 2) {
          end_copy();
          return Outcome::Stuck;
        }
        continue;
      }
      if (r < 0) continue;
      const ssize_t got = ::recv(socket_, at, n, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::unexpected(ended_how());
      lock_looks = 0;
      at += got;
      n -= static_cast<size_t>(got);
    }
    return Outcome::Answered;
  };
  uint64_t head[2];
  if (auto r = receive(head, sizeof head); !r || *r == Outcome::Stuck) return r;
  // An answer to another request, or of no sensible size: the copy is not
  // to be trusted with the next one either.
  if (head[0] != serial_ || head[1] > kMaxAnswer) {
    end_copy();
    return std::unexpected(IsolatedFailure::Crashed);
  }
  said.assign(head[1], '\0');
  if (auto r = receive(said.data(), said.size()); !r || *r == Outcome::Stuck) return r;
  uint64_t tail[2];
  if (auto r = receive(tail, sizeof tail); !r || *r == Outcome::Stuck) return r;
  if (tail[1] != 0 && tail[1] != block.size()) {
    end_copy();
    return std::unexpected(IsolatedFailure::Crashed);
  }
  if (tail[1] == 0 || read_from_copy(pid_, tail[0], block)) return Outcome::Answered;
  // Reading another process's memory can be refused by the system's policy;
  // the socket always works.
  const uint64_t ask[2] = {serial_, kSendBlock};
  if (!send_all(socket_, ask, sizeof ask)) return std::unexpected(ended_how());
  return receive(block.data(), block.size());
}

std::expected<IsolatedServer::Outcome, IsolatedFailure> IsolatedServer::exchange(
    std::string_view request, std::span<uint8_t>& block, std::function<std::span<uint8_t>()>& block_for,
    std::string& said) {
  ++serial_;
  if (!send_message(socket_, serial_, request)) return std::unexpected(ended_how());
  if (block_for) {
    block = block_for();
    block_for = nullptr;  // made once, whatever copy ends up answering
  }
  return await_answer(block, said);
}

std::expected<std::string, IsolatedFailure> IsolatedServer::start() {
  // A copy stuck on a lock held at its fork says nothing of the work: a new
  // copy is made, the lock most likely free by then.
  constexpr int kAttempts = 4;
  std::string said;
  for (int attempt = 1; pid_ == 0; ++attempt) {
    auto launched = launch(said);
    if (!launched) return std::unexpected(launched.error());
    if (*launched == Outcome::Answered) {
      said_at_start_ = said;
      return said;
    }
    if (attempt == kAttempts) return std::unexpected(IsolatedFailure::TimedOut);
  }
  return said_at_start_;
}

std::expected<std::string, IsolatedFailure> IsolatedServer::call(std::string_view request, std::span<uint8_t> block) {
  return call_with(request, block, {});
}

std::expected<std::string, IsolatedFailure> IsolatedServer::call(
    std::string_view request, const std::function<std::span<uint8_t>()>& block_for) {
  return call_with(request, {}, block_for);
}

std::expected<std::string, IsolatedFailure> IsolatedServer::call_with(
    std::string_view request, std::span<uint8_t> block, const std::function<std::span<uint8_t>()>& block_for) {
  constexpr int kAttempts = 4;
  std::string said;
  std::function<std::span<uint8_t>()> pending = block_for;
  for (int attempt = 1;; ++attempt) {
    if (pid_ == 0) {
      auto started = start();
      if (!started) return std::unexpected(started.error());
    }
    auto answered = exchange(request, block, pending, said);
    if (!answered) return std::unexpected(answered.error());
    if (*answered == Outcome::Answered) return said;
    if (attempt == kAttempts) return std::unexpected(IsolatedFailure::TimedOut);
  }
}

}  // namespace quillmoor::platform

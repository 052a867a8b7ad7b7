#include "platform/close_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace quillmoor::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The handler can reach nothing but a global: the pipe's end it writes to.
std::atomic<int> g_write_fd{-1};

void on_close_signal(int) {
  const int saved = errno;
  const int fd = g_write_fd.load();
  const char byte = 1;
  if (fd >= 0) (void)!::write(fd, &byte, 1);  // a full pipe already says it
  errno = saved;
}

void set_action(void (*action)(int)) {
  struct sigaction sa {};
  sa.sa_handler = action;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

}  // namespace

CloseSignals::CloseSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;  // the signals keep their default actions
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  read_fd_ = fds[0];
  g_write_fd.store(fds[1]);
  watcher_ = std::thread([this] { watch(); });
  set_action(on_close_signal);
}

CloseSignals::~CloseSignals() {
  if (read_fd_ < 0) return;
  set_action(SIG_DFL);
  const char stop = 0;
  while (::write(g_write_fd.load(), &stop, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
  // The pipe stays open: a handler still running on another thread may
  // write to it yet, and a closed end would make that write a SIGPIPE or
  // land in a file that took its number.
}

void CloseSignals::watch() {
  for (;;) {
    char byte;
    const ssize_t n = ::read(read_fd_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == 0) return;
    received_.store(true);
    if (on_signal_) on_signal_();
  }
}

}  // namespace quillmoor::platform

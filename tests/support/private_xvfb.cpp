#include "private_xvfb.h"
#include "tied_child.h"
#include "wait.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qmtest {

PrivateXvfb::PrivateXvfb() {
  // Xvfb picks a free number itself and tells it on the pipe: parallel
  // tests and other servers on this machine never collide. -noreset: by
  // default the server starts over whenever its last client leaves, refusing
  // whoever connects at that moment (the next program of the test).
  int fds[2];
  if (pipe(fds) != 0) return;
  std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Tied to the test process: a test that dies takes its X server with it.
  pid_ = start_tied_child(args, environ, {{3, fds[1]}, {2, devnull}});
  if (devnull >= 0) close(devnull);
  close(fds[1]);
  const bool spawned = pid_ > 0;
  if (!spawned) pid_ = -1;
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  for (auto end = std::chrono::steady_clock::now() + qmtest::kWaitLimit;
       spawned && std::chrono::steady_clock::now() < end;) {
    if (poll(&pfd, 1, 200) <= 0) continue;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  display_env_.emplace("DISPLAY", name_);
}

PrivateXvfb::~PrivateXvfb() {
  display_env_.reset();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace qmtest

#include "private_xvfb.h"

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
  // tests and other servers on this machine never collide.
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const bool spawned = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (!spawned) pid_ = -1;
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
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

/*
 * Starts helper programs with posix_spawn and owns what comes of it: the process until it is
 * reaped, and the read ends of its output pipes. A ChildProcess kills and reaps a child still
 * running when it is destroyed, so neither a stray process nor a zombie is left. The captured form
 * builds on this: it takes both pipes, drains them together until they close, then waits for the
 * exit code.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/child_locale.h"
#include "platform/errno_text.h"

extern char** environ;

namespace quillmoor::platform {

namespace {

// Resetting to -1 makes a second close harmless, which the cleanup in start_child relies on.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A signal death is reported as the shell does it: SIGKILL, number 9, gives 137.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// The source is left with pid -1 and no descriptors, so its destructor neither kills nor closes
// what has moved here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    this->~ChildProcess();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
  }
  return *this;
}

// The kill comes before the wait, which would otherwise block for as long as the child chose to
// run.
ChildProcess::~ChildProcess() {
  close_fd(out_);
  close_fd(err_);
  if (pid_ > 0 && !status_) {
    kill();
    (void)wait();
  }
  pid_ = -1;
}

// The caller now owns the descriptor and must close it; a second call gives -1.
int ChildProcess::take_stdout() { return std::exchange(out_, -1); }
int ChildProcess::take_stderr() { return std::exchange(err_, -1); }

// An empty optional means the child is still running. The code is kept once reaped, because
// waitpid can report it only once.
std::expected<std::optional<int>, std::string> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::unexpected(std::string("no process"));
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(errno_text(errno));
  if (r == 0) return std::optional<int>{};
  status_ = decode_status(status);
  return status_;
}

std::expected<int, std::string> ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(std::string("no process"));
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(errno_text(errno));
  status_ = decode_status(status);
  return *status_;
}

void ChildProcess::kill() {
  // Only while unreaped: the pid may be reused afterwards.
  if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

std::expected<ChildProcess, std::string> start_child(const ChildStart& start) {
  if (start.argv.empty()) return std::unexpected(std::string("no program"));
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]}) close_fd(*fd);
  };
  // Close-on-exec keeps the pipe ends out of the child and of other programs started meanwhile;
  // the dup2 copies on 1 and 2 do not carry the flag.
  if ((start.pipe_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (start.pipe_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
    // Saved first, since closing may overwrite errno.
    const int err = errno;
    close_all();
    return std::unexpected(errno_text(err));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads its input sees the end at once instead of waiting on the parent's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (start.pipe_stdout)
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (start.pipe_stderr)
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : start.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env = with_utf8_character_set(std::move(env));
  for (const std::string& set : start.env) {
    // The key keeps its equals sign, so setting LANG does not also remove LANGUAGE. These entries
    // come after the locale adjustment and therefore win over it.
    const std::string key = set.substr(0, set.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(key); });
    env.push_back(set);
  }
  std::vector<char*> envp;
  // The pointers refer into env's strings, so env must not change from here until the spawn.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (start.new_session) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // posix_spawn unless asked: a caller that names the program by its full path
  // must not have it replaced by one found on PATH.
  const int err = start.search_path ? ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data())
                                    : ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies of the write ends must go, or reading would never reach end of file after
  // the child exits.
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  // The spawn calls return the error number themselves rather than setting errno.
  if (err != 0) {
    close_all();
    return std::unexpected(errno_text(err));
  }
  ChildProcess child;
  child.pid_ = pid;
  child.out_ = out_pipe[0];
  child.err_ = err_pipe[0];
  return child;
}

std::expected<ChildOutput, std::string> run_child_captured(const std::vector<std::string>& argv) {
  return run_child_captured_as(ChildStart{argv, true, true});
}

// Both pipes are polled together: reading one to its end first could deadlock once the child fills
// the other and blocks. The loop ends when every holder of the write ends has closed them,
// including any process the child started.
std::expected<ChildOutput, std::string> run_child_captured_as(ChildStart start) {
  start.pipe_stdout = start.pipe_stderr = true;
  auto child = start_child(start);
  if (!child) return std::unexpected(child.error());
  ChildOutput result;
  int fds[2] = {child->take_stdout(), child->take_stderr()};
  std::string* sinks[2] = {&result.out, &result.err};
  char buf[8192];
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polled[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) {
        polled[n] = {fds[i], POLLIN, 0};
        // Maps the packed poll slot back to its stream: with stdout already closed, slot 0 stands
        // for stderr, index 1.
        which[n++] = i;
      }
    if (::poll(polled, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t k = 0; k < n; ++k) {
      // Any event leads to a read, a hang-up too, so leftover data is still collected before read
      // returns 0.
      if (!polled[k].revents) continue;
      const int i = which[k];
      const ssize_t got = ::read(fds[i], buf, sizeof buf);
      if (got > 0)
        sinks[i]->append(buf, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR)
        close_fd(fds[i]);
    }
  }
  // Still open only if poll failed. Closing before the wait keeps a child that goes on writing
  // from blocking on a full pipe.
  close_fd(fds[0]);
  close_fd(fds[1]);
  auto code = child->wait();
  result.exit_code = code ? *code : -1;
  return result;
}

}  // namespace quillmoor::platform

/*
 * Runs test servers as child processes and ends them again. spawn() starts the program with its
 * output on a pipe, and start() or start_listening() waits until it is ready. Then either a
 * ServerProcess takes over the pid and the pipe, or give_up() kills the program and returns its
 * output as the error. A running server has a thread that empties the pipe until stop(). The other
 * functions find programs and ports, and DeadListener offers a port that stays silent.
 */
#include "server_process.h"

#include "tied_child.h"
#include "wait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qmtest {

bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

std::optional<fs::path> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to two usual folders, while an empty one finds nothing. "/a:/b" is
  // tried as "/a/name", then "/b/name"; the last entry has no colon, so all of `rest` is dropped
  // and the loop ends.
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
  }
  return std::nullopt;
}

fs::path server_scripts_dir() { return fs::path(QM_SOURCE_DIR) / "tests" / "remote" / "servers"; }

bool python_module_available(const std::string& module) {
  if (::access("/usr/bin/python3", X_OK) != 0) return false;
  std::string cmd = "/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::optional<uint16_t> ServerProcess::bare_port(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  // Five digits at most keep `v` within 99999, so it cannot overflow; the range check below then
  // turns away 0 and, say, 70000.
  if (line.empty() || line.size() > 5) return std::nullopt;
  unsigned v = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v == 0 || v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

uint16_t free_local_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  // sin_port is still 0, which asks the kernel for a free port, and getsockname tells which one it
  // chose. If a call fails, the result is 0.
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

namespace {

bool accepts_connections(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// The program with its output (standard output and error) on a pipe: (pid, read end).
std::expected<std::pair<int, int>, std::string> ServerProcess::spawn(const std::vector<std::string>& argv,
                                                                     const std::vector<std::string>& env) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed"));
  std::vector<std::string> env_copy;
  for (char** e = environ; *e; ++e) env_copy.emplace_back(*e);
  for (const auto& e : env) env_copy.push_back(e);
  std::vector<char*> envp;
  // The pointers are taken only once env_copy is complete: growing it could move the strings and
  // leave them dangling.
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Tied to the test process: a crashed test leaves no server behind.
  const pid_t pid = start_tied_child(argv, envp.data(), {{0, devnull}, {1, fds[1]}, {2, fds[1]}});
  // The child has its own copies by now. The write end must be closed here too, or read() would
  // never report the end of the program's output.
  if (devnull >= 0) ::close(devnull);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return std::unexpected("cannot start " + argv[0] + ": " + std::strerror(-pid));
  }
  return std::pair<int, int>{pid, fds[0]};
}

// The program may have ended already. Its pid stays reserved until waitpid collects it, so the
// kill cannot hit another process.
std::string ServerProcess::give_up(int pid, int out_fd, const std::string& program, const std::string& seen) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out_fd);
  return program + " did not start: " + seen;
}

std::expected<ServerProcess, std::string> ServerProcess::start(const std::vector<std::string>& argv, PortOf port_of,
                                                               const std::vector<std::string>& env) {
  auto spawned = spawn(argv, env);
  if (!spawned) return std::unexpected(spawned.error());
  const auto [pid, out] = *spawned;
  std::string seen, line;
  const auto deadline = std::chrono::steady_clock::now() + qmtest::kWaitLimit;
  for (;;) {
    // Worked out anew in each round, so a program that keeps printing cannot stretch the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = ::read(out, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    line.append(buf, static_cast<size_t>(n));
    // A read can end inside a line: "412" stays in `line` until "34\n" arrives, and port_of then
    // sees "41234". `seen` keeps everything for the error text.
    for (size_t lf; (lf = line.find('\n')) != std::string::npos; line.erase(0, lf + 1)) {
      if (auto port = port_of(std::string_view(line).substr(0, lf))) return ServerProcess(pid, out, *port);
    }
  }
  return std::unexpected(give_up(pid, out, argv[0], seen));
}

std::expected<ServerProcess, std::string> ServerProcess::start_listening(const std::vector<std::string>& argv,
                                                                         uint16_t port,
                                                                         const std::vector<std::string>& env) {
  auto spawned = spawn(argv, env);
  if (!spawned) return std::unexpected(spawned.error());
  const auto [pid, out] = *spawned;
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + qmtest::kWaitLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (accepts_connections(port)) return ServerProcess(pid, out, port);
    pollfd p{out, POLLIN, 0};
    // This wait of up to 20 ms is also the pause between two connection attempts.
    if (::poll(&p, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) break;  // the program ended
      seen.append(buf, static_cast<size_t>(n));
    }
  }
  return std::unexpected(give_up(pid, out, argv[0], seen));
}

// The thread copies the descriptor and does not use `this`, so the object can be moved while it
// runs.
ServerProcess::ServerProcess(int pid, int out_fd, uint16_t port) : pid_(pid), out_fd_(out_fd), port_(port) {
  // Keep reading its output so that a chatty server never blocks on the pipe.
  drain_ = std::thread([fd = out_fd_] {
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
  });
}

// The source is left with pid -1, descriptor -1 and no thread, so stop() in its destructor does
// nothing.
ServerProcess::ServerProcess(ServerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      port_(other.port_),
      drain_(std::move(other.drain_)) {}

ServerProcess::~ServerProcess() { stop(); }

void ServerProcess::hold(bool on) const {
  // After a move pid_ is -1, and kill() with -1 would signal every process it is allowed to.
  if (pid_ > 0) ::kill(pid_, on ? SIGSTOP : SIGCONT);
}

// The order matters. The server's death closes its end of the pipe, which ends the thread's read()
// and lets join() return; only then may the descriptor be closed. SIGKILL also ends a server that
// hold() has stopped. A second call finds nothing left to do.
void ServerProcess::stop() {
  if (pid_ > 0) {
    // Nothing of a test server needs an orderly end.
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (drain_.joinable()) drain_.join();
  if (out_fd_ >= 0) ::close(std::exchange(out_fd_, -1));
}

DeadListener::DeadListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Binding to port 0 lets the kernel choose the port. The backlog of 16 is what lets clients
  // connect although accept() is not called.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
}

DeadListener::~DeadListener() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qmtest

// Servers a test starts on 127.0.0.1 and stops again: a program run with an
// argv that names its free port in its output, and a socket that accepts
// connections but never answers.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qmtest {

namespace fs = std::filesystem;

// CI=true: a missing peer program fails instead of skipping.
bool under_ci();

// Skips (or, under CI, fails) the current test when a peer is missing.
#define QM_REQUIRE_PEER(available, what)                                                   \
  do {                                                                                     \
    if (!(available)) {                                                                    \
      if (::qmtest::under_ci()) FAIL() << (what) << " is missing (required under CI=true)"; \
      GTEST_SKIP() << (what) << " is missing: install it (make test installs the lists under deps/)";    \
    }                                                                                      \
  } while (0)

std::optional<fs::path> find_program(std::string_view name);
// A port of 127.0.0.1 that was free a moment ago (bound, then released).
uint16_t free_local_port();
// tests/remote/servers in the source tree.
fs::path server_scripts_dir();
// /usr/bin/python3 with the named module, or nothing.
bool python_module_available(const std::string& module);

class ServerProcess {
 public:
  using PortOf = std::function<std::optional<uint16_t>(std::string_view line)>;
  // Starts `argv` (extra environment entries "NAME=value") and waits up to
  // 20 s for an output line that names the port.
  static std::expected<ServerProcess, std::string> start(const std::vector<std::string>& argv, PortOf port_of,
                                                         const std::vector<std::string>& env = {});
  // For a server that says nothing when it is ready: waits up to 20 s until
  // 127.0.0.1:`port` accepts a connection (or the program ends).
  static std::expected<ServerProcess, std::string> start_listening(const std::vector<std::string>& argv, uint16_t port,
                                                                   const std::vector<std::string>& env = {});
  // A line holding only the port, as the scripts in servers/ print it.
  static std::optional<uint16_t> bare_port(std::string_view line);

  ServerProcess(ServerProcess&& other) noexcept;
  ServerProcess& operator=(ServerProcess&&) = delete;
  ~ServerProcess();
  uint16_t port() const { return port_; }
  // Stops the server where it is (SIGSTOP), or lets it go on: meanwhile a
  // client waits for its answer.
  void hold(bool on) const;

 private:
  ServerProcess(int pid, int out_fd, uint16_t port);
  static std::expected<std::pair<int, int>, std::string> spawn(const std::vector<std::string>& argv,
                                                               const std::vector<std::string>& env);
  static std::string give_up(int pid, int out_fd, const std::string& program, const std::string& seen);
  void stop();

  int pid_ = -1;
  int out_fd_ = -1;
  uint16_t port_ = 0;
  std::thread drain_;
};

// A listening socket nobody accepts on: the kernel completes connections,
// and then nothing is ever said.
class DeadListener {
 public:
  DeadListener();
  ~DeadListener();
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace qmtest

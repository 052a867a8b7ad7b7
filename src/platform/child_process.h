// A child program started with an argv (never a shell), standard input from
// /dev/null, standard output and error either piped to us or dropped.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor::platform {

struct ChildStart {
  std::vector<std::string> argv;  // argv[0] is the program's full path, unless search_path
  bool pipe_stdout = false;
  bool pipe_stderr = false;
  bool search_path = false;  // argv[0] is a bare name looked up on PATH
  bool new_session = false;  // detached from our terminal and process group
  std::vector<std::string> env = {};  // "NAME=value" set over what the child inherits
};

// Owns the process until it has been reaped and the pipe ends it was given.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills and reaps a child still running: no zombie is left behind.
  ~ChildProcess();

  // The caller takes the pipe end (and closes it); -1 when none.
  int take_stdout();
  int take_stderr();

  // Without waiting: the exit code once ended (128 + signal for a signal),
  // none while it runs.
  std::expected<std::optional<int>, std::string> try_wait();
  // Waits as long as it takes.
  std::expected<int, std::string> wait();
  // SIGKILL; harmless once it has ended.
  void kill();

 private:
  friend std::expected<ChildProcess, std::string> start_child(const ChildStart& start);
  pid_t pid_ = -1;
  std::optional<int> status_;
  int out_ = -1;
  int err_ = -1;
};

std::expected<ChildProcess, std::string> start_child(const ChildStart& start);

struct ChildOutput {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Starts the program with both streams piped, reads both to their end and
// waits for it. Fails only when it could not be started.
std::expected<ChildOutput, std::string> run_child_captured(const std::vector<std::string>& argv);
// The same for a program started as `start` says (both streams are piped whatever it asks).
std::expected<ChildOutput, std::string> run_child_captured_as(ChildStart start);

}  // namespace quillmoor::platform

// Running a helper program with an argv (never a shell) and reading what it
// prints: posix_spawn, found on PATH, stdin from /dev/null, stderr dropped.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace quillmoor::platform {

struct SpawnOutput {
  int exit_code = -1;  // 128 + the signal when it ended on one
  std::string out;     // everything written to standard output
};

// Blocks until the program ends. Fails only when it could not be started.
std::expected<SpawnOutput, std::string> run_and_capture(const std::vector<std::string>& argv);

}  // namespace quillmoor::platform

/*
 * Runs a program to its end and hands back its output and exit code.
 */
#include "platform/spawn.h"

#include <unistd.h>

#include <cerrno>

#include "platform/child_process.h"

namespace quillmoor::platform {

std::expected<SpawnOutput, std::string> run_and_capture(const std::vector<std::string>& argv) {
  auto child = start_child({.argv = argv, .pipe_stdout = true, .search_path = true});
  if (!child) return std::unexpected(child.error());
  const int out = child->take_stdout();
  SpawnOutput result;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(out, buf, sizeof buf);
    if (n > 0) {
      result.out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out);
  // Wait only after the pipe is drained: a child blocked on a full pipe would never end.
  auto code = child->wait();
  // A failed wait still returns the output, with -1 as code.
  result.exit_code = code ? *code : -1;
  return result;
}

}  // namespace quillmoor::platform

#include "platform/open_default.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/child_process.h"

namespace quillmoor::platform {

namespace {

constexpr size_t kMessageLimit = 4096;

// What xdg-open printed before it ended. The program it started may keep
// the pipe open for as long as it runs, so the end of the pipe is not waited
// for once xdg-open itself has ended.
std::string collect_message(ChildProcess& child, int fd) {
  std::string message;
  char buf[1024];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (message.size() < kMessageLimit) message.append(buf, static_cast<size_t>(got));
      continue;
    }
    auto ended = child.try_wait();
    if (!ended || *ended) break;
  }
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

}  // namespace

std::expected<void, std::string> open_with_default_handler(const std::filesystem::path& path,
                                                           DefaultHandlerFailed failed) {
  if (path.empty()) return std::unexpected(std::string("empty path"));
  // An absolute path cannot be taken for an option; a relative one could.
  std::string target = path.is_absolute() ? path.string() : (std::filesystem::path(".") / path).string();
  ChildStart start;
  start.argv = {"xdg-open", std::move(target)};
  start.pipe_stderr = true;
  start.search_path = true;
  start.new_session = true;
  auto child = start_child(start);
  if (!child) return std::unexpected("xdg-open: " + child.error());
  // Nobody waits for the handler on the interface thread; this one keeps it
  // from lingering as a zombie and reports a failure.
  std::thread([child = std::move(*child), failed = std::move(failed)]() mutable {
    const int fd = child.take_stderr();
    std::string message = fd >= 0 ? collect_message(child, fd) : std::string();
    if (fd >= 0) ::close(fd);
    auto code = child.wait();
    if (!failed || (code && *code == 0)) return;
    if (!code) {
      failed("xdg-open: " + code.error());
    } else if (message.empty()) {
      failed("xdg-open: exit code " + std::to_string(*code));
    } else {
      failed(std::move(message));
    }
  }).detach();
  return {};
}

}  // namespace quillmoor::platform

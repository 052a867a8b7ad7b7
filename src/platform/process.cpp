/*
 * Reads process and thread identity from the kernel on each call, and the platform words from what
 * the build targets.
 */
#include "platform/process.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace quillmoor::platform {

int64_t process_id() { return static_cast<int64_t>(::getpid()); }

int64_t thread_id() { return static_cast<int64_t>(::syscall(SYS_gettid)); }

// On Linux the first thread's id equals the process id, so no state has to be recorded at startup.
bool is_main_thread() { return thread_id() == process_id(); }

const char* os_family() { return "linux"; }

const char* cpu_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#else
  return "unknown";
#endif
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

}  // namespace quillmoor::platform

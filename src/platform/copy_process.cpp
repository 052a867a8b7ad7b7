#include "platform/copy_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace quillmoor::platform::copy_process {

uint64_t data_bytes_now() {
  FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return 0;
  char line[256];
  uint64_t kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmData: %llu kB", reinterpret_cast<unsigned long long*>(&kib)) == 1) break;
  std::fclose(f);
  return kib * 1024;
}

void apply_memory_ceiling(uint64_t base, uint64_t memory) {
  if (memory == 0 || base == 0) return;
  rlimit r{};
  r.rlim_cur = r.rlim_max = static_cast<rlim_t>(base + memory);
  ::setrlimit(RLIMIT_DATA, &r);
}

void extend_cpu_limit(std::chrono::milliseconds time) {
  rusage used{};
  ::getrusage(RUSAGE_SELF, &used);
  const int64_t used_s = used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1;
  rlimit r{};
  ::getrlimit(RLIMIT_CPU, &r);
  r.rlim_cur = static_cast<rlim_t>(used_s + (time.count() + 999) / 1000);
  // Past the soft limit comes SIGXCPU, which ends the copy.
  if (r.rlim_max != RLIM_INFINITY && r.rlim_cur > r.rlim_max) r.rlim_cur = r.rlim_max;
  ::setrlimit(RLIMIT_CPU, &r);
}

namespace {

// The number of the system call the task is in; -1 in its own code, running
// or gone.
long current_syscall(const char* path) {
  FILE* f = std::fopen(path, "re");
  if (!f) return -1;
  long number = -1;
  if (std::fscanf(f, "%ld", &number) != 1) number = -1;
  std::fclose(f);
  return number;
}

bool is_stopped(const char* stat_path) {
  FILE* f = std::fopen(stat_path, "re");
  if (!f) return true;  // gone: nothing to wait for
  char text[512];
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  // The state follows the name, which ends at the last ')'.
  const char* end = std::strrchr(text, ')');
  return !end || end[1] == '\0' || end[2] == 'T' || end[2] == 't';
}

}  // namespace

bool blocked_on_a_lock(pid_t pid) {
  char syscall_path[64], stat_path[64];
  std::snprintf(syscall_path, sizeof syscall_path, "/proc/%d/syscall", static_cast<int>(pid));
  std::snprintf(stat_path, sizeof stat_path, "/proc/%d/stat", static_cast<int>(pid));
  // A sleeping lock waits in futex. A spinning one (the sanitizers'
  // allocator, some libraries) calls sched_yield between tries and runs its
  // own code in between; a running task shows no call at all, so the copy
  // is stopped for each look. With one thread in the copy, neither call has
  // anything to wait for.
  auto on_a_lock = [](long number) { return number == SYS_futex || number == SYS_sched_yield; };
  // Stopped by someone else already (a debugger, a test's hung copy): looked
  // at as it is, and left stopped.
  if (is_stopped(stat_path)) return on_a_lock(current_syscall(syscall_path));
  constexpr int kLooks = 8;
  for (int look = 0; look < kLooks; ++look) {
    if (::kill(pid, SIGSTOP) != 0) return false;
    for (int wait = 0; wait < 100 && !is_stopped(stat_path); ++wait)
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    const long number = current_syscall(syscall_path);
    ::kill(pid, SIGCONT);
    if (on_a_lock(number)) return true;
    if (number >= 0) return false;  // in another call: waiting on something real
  }
  return false;
}

void silence_output() {
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
  }
}

void default_fault_handlers() {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGXCPU}) ::signal(sig, SIG_DFL);
}

}  // namespace quillmoor::platform::copy_process

#include "platform/copy_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>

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

bool blocked_on_a_lock(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/syscall", static_cast<int>(pid));
  FILE* f = std::fopen(path, "re");
  if (!f) return false;
  long number = -1;
  const bool read = std::fscanf(f, "%ld", &number) == 1;
  std::fclose(f);
  return read && number == SYS_futex;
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

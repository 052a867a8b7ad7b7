// The handler for fatal signals: a report line, a log record and a text dump
// of our own (crash-<stamp>.dmp), then the default action of the signal.
#pragma once

#include <atomic>
#include <cstddef>

namespace quillmoor::platform {

struct NativeCrashSetup {
  const char* report_dir = "";  // where the files go; "" writes none (copied at install)
  // All three must be async-signal-safe.
  void (*log_line)(const char* text, size_t len) = nullptr;     // a record, never waiting
  size_t (*timestamp)(char* out, size_t cap) = nullptr;         // the log's time stamp
  size_t (*file_stamp)(char* out, size_t cap) = nullptr;        // the crash file stamp
  // Set once a panic report covers this end of the process: the abort that
  // follows it then writes nothing of its own.
  const std::atomic<bool>* quiet_abort = nullptr;
};

// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, on an alternate stack for the
// calling thread. Replaces earlier handlers.
void install_native_crash_handler(const NativeCrashSetup& setup);

// The French name of a fatal signal as the report line gives it.
const char* native_crash_name(int signal, int code, bool stack_overflow);

}  // namespace quillmoor::platform

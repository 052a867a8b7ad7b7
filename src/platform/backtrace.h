// Call stacks for the crash reports.
#pragma once

#include <string>

namespace quillmoor::platform {

// The calling thread's stack, one frame a line ("  3: module(function+0x1f) [0x...]"),
// names demangled; the innermost `skip` frames (the crash machinery) left out.
std::string capture_backtrace(int skip);

// Loads the unwinder now, so that the first backtrace inside a signal handler
// allocates nothing.
void preload_backtrace();

// Async-signal-safe: writes the raw frames of the calling thread to `fd`.
void write_backtrace_fd(int fd);

}  // namespace quillmoor::platform

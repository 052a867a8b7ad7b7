/*
 * Turns the calling thread's stack into text, either as demangled lines in a string or as raw
 * frames written straight to a descriptor. Both forms stop at 128 frames.
 */
#include "platform/backtrace.h"

#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <fmt/format.h>

namespace quillmoor::platform {

namespace {

// "module(_ZN3foo3barEv+0x1f) [0x55...]" with the symbol demangled.
std::string readable_frame(const char* raw) {
  std::string line(raw);
  size_t open = line.find('(');
  // Searching from the parenthesis skips a plus sign in the module's own name, as in
  // libstdc++.so.6(_Znwm+0x1c).
  size_t plus = line.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
  std::string mangled = line.substr(open + 1, plus - open - 1);
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  // Names that are not C++ symbols fail to demangle and stay as they are.
  if (status == 0 && demangled) line.replace(open + 1, plus - open - 1, demangled);
  std::free(demangled);
  return line;
}

}  // namespace

std::string capture_backtrace(int skip) {
  void* frames[128];
  int n = ::backtrace(frames, 128);
  char** symbols = ::backtrace_symbols(frames, n);
  std::string out;
  int index = 0;
  // The extra one leaves out this function's own frame. If the symbol table could not be
  // allocated, bare addresses are printed instead.
  for (int i = skip + 1; i < n; ++i) {
    out += fmt::format("  {:2}: {}\n", index++, symbols ? readable_frame(symbols[i]) : fmt::format("{}", frames[i]));
  }
  std::free(symbols);
  if (!out.empty()) out.pop_back();
  return out;
}

void preload_backtrace() {
  void* frames[2];
  ::backtrace(frames, 2);
}

void write_backtrace_fd(int fd) {
  void* frames[128];
  int n = ::backtrace(frames, 128);
  ::backtrace_symbols_fd(frames, n, fd);
}

}  // namespace quillmoor::platform

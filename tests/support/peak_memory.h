// The most memory this process held while a piece of work ran: the kernel's
// high-water mark of resident memory, reset before the work.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace qmtest {

inline uint64_t resident_high_water() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// Bytes above what the process held when it began; 0 when the kernel cannot
// reset the mark (the caller then has nothing to compare).
template <typename Work>
uint64_t peak_growth(Work&& work) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const uint64_t before = resident_high_water();
  work();
  const uint64_t after = resident_high_water();
  return after > before ? after - before : 0;
}

}  // namespace qmtest

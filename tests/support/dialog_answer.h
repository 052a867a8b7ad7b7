// A desktop chooser run through platform::DialogRuns and waited for, as the
// frame loop would see it end: its answer.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog_runs.h"

namespace qmtest {

inline std::optional<std::string> dialog_answer(std::vector<std::string> argv) {
  quillmoor::platform::DialogRuns runs;
  std::optional<std::optional<std::string>> got;
  runs.start("test", std::move(argv), [&](std::optional<std::string> answer) { got = std::move(answer); });
  while (!got) {
    runs.deliver();
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return *got;
}

}  // namespace qmtest

// The diagnostic log of one test: its folder resolved again (under the home
// the test set up before), and the sink closed when the test ends.
#pragma once

#include "diagnostics/log.h"

namespace qmtest {

class ScopedLog {
 public:
  ScopedLog() { quillmoor::forget_log_dir_for_tests(); }
  ~ScopedLog() {
    quillmoor::log_init_sink({});
    quillmoor::forget_log_dir_for_tests();
  }
  ScopedLog(const ScopedLog&) = delete;
  ScopedLog& operator=(const ScopedLog&) = delete;
};

}  // namespace qmtest

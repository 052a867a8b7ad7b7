// An Xvfb of the test's own, with DISPLAY pointed at it while the object
// lives: the suite's shared server has other tests' windows under the pointer
// and taking the keyboard focus.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

#include "global_state.h"

namespace qmtest {

class PrivateXvfb {
 public:
  PrivateXvfb();
  ~PrivateXvfb();
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;
  // ":N", or empty when the server did not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::optional<ScopedEnv> display_env_;
};

}  // namespace qmtest

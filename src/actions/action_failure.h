// A failure of a user's action, as the error dialog shows it.
#pragma once

#include <string>

namespace quillmoor {

struct ActionFailure {
  std::string title;
  std::string detail;
  bool operator==(const ActionFailure&) const = default;
};

}  // namespace quillmoor

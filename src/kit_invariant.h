// A broken invariant of the interface kit (a programming error, never user
// input). Throws for now; it becomes the program's panic facility.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quillmoor {

[[noreturn]] inline void kit_invariant_failed(std::string_view message) {
  throw std::logic_error(std::string(message));
}

}  // namespace quillmoor

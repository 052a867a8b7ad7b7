// A top-level window of the window system, as the platform calls take it.
#pragma once

#include <cstdint>

namespace quillmoor {

// The X11 connection and window (the window's own connection, so that
// replies reach the loop that waits for them).
struct NativeWindow {
  void* display = nullptr;  // Display*
  uint64_t window = 0;
};

}  // namespace quillmoor

// How background work asks the window for another frame.
#pragma once

#include <chrono>
#include <functional>

namespace quillmoor {

// Called from any thread, at any time, with the delay after which a frame is
// wanted. Whoever builds it keeps it safe to call after the window is gone.
// Empty means nobody to wake (tests, tools).
using RepaintRequester = std::function<void(std::chrono::milliseconds)>;

inline void request_repaint(const RepaintRequester& repaint, std::chrono::milliseconds delay) {
  if (repaint) repaint(delay);
}

}  // namespace quillmoor

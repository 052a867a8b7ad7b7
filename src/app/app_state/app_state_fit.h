// The first-frame fit of the main window to its monitor, as plain numbers.
#pragma once

namespace quillmoor {

struct WindowRect {
  float x = 0, y = 0, w = 0, h = 0;  // position relative to the monitor
};

struct WindowFit {
  WindowRect rect;
  bool resize = false;
  bool move = false;
};

// Larger than the monitor minus 16: shrink (not below 400 x 300); then keep
// at least 8 from the monitor's edges where it fits.
inline WindowFit fit_window_to_monitor(WindowRect now, float monitor_w, float monitor_h) {
  auto max2 = [](float a, float b) { return a > b ? a : b; };
  auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
  WindowFit fit{now, false, false};
  if (now.w > monitor_w - 16) fit.rect.w = max2(monitor_w - 16, 400), fit.resize = true;
  if (now.h > monitor_h - 16) fit.rect.h = max2(monitor_h - 16, 300), fit.resize = true;
  fit.rect.x = clamp(now.x, 8, max2(monitor_w - fit.rect.w - 8, 8));
  fit.rect.y = clamp(now.y, 8, max2(monitor_h - fit.rect.h - 8, 8));
  fit.move = fit.rect.x != now.x || fit.rect.y != now.y;
  return fit;
}

}  // namespace quillmoor

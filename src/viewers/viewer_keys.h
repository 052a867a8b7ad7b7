// Key presses of a viewer window, read from its own events, and the image
// viewer's key map over them.
#pragma once

#include <cstdint>
#include <span>

namespace quillmoor {

enum class ViewerKey : uint8_t {
  Other, Right, PageDown, Space, Left, PageUp, Backspace, Home, End,
  Plus, Equals, Minus, Zero, One, F, R, I, P, Escape, F11,
  Up, Down, Enter, M, N, B, S, A, T, BracketLeft, BracketRight, Period, Comma, W, F3,
};

struct ViewerKeyPress {
  ViewerKey key = ViewerKey::Other;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool repeat = false;  // made by the key's auto-repeat while it is held
};

struct ImageViewerKeys {
  bool close = false, next = false, previous = false, first = false, last = false;
  bool zoom_in = false, zoom_out = false, fit = false, actual_size = false;
  bool rotate_right = false, rotate_left = false, toggle_info = false, toggle_animation = false;
};

// Escape counts with any modifiers; every other key only without Ctrl and Alt.
// An auto-repeat is one more press: a held key steps on through the pictures.
ImageViewerKeys read_image_viewer_keys(std::span<const ViewerKeyPress> presses);

// F11 with any modifiers, once however many presses. Never a repeat: a
// held F11 would flip full screen on and off until it is let go.
bool fullscreen_key_pressed(std::span<const ViewerKeyPress> presses);

}  // namespace quillmoor

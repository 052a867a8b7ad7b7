// SDL keyboard events as the shortcut table's key presses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SDL_events.h>

#include "app/kit/typed_text.h"
#include "chrome/shortcut_table.h"


namespace quillmoor {

// A key-down event of a key the shortcuts know; auto-repeats are marked.
std::optional<PressedKey> key_press_from_sdl(const SDL_Event& ev);

// ImGui 1.86 reads keys and mouse buttons as states once a frame: a key or a
// button pressed and released between two frames (a quick tap, a plain
// `xdotool click`, a touchpad tap, a slow frame) would be seen down and up in
// one frame, or not at all, and a double click as one click. A release waits
// until a frame has seen its press, a press until a frame has seen the
// release before it, and a modifier's release until a frame has seen the
// keys pressed while it was down; what waits keeps its order.
class InputReleaseHold {
 public:
  // True when `ev` must wait for the next frame (the caller keeps it here).
  bool hold(const SDL_Event& ev);
  // After a frame: the events held back, in order, to be handled again.
  std::vector<SDL_Event> take_after_frame();

 private:
  std::vector<int> down_since_frame_, up_since_frame_;  // scancodes; mouse buttons as negatives
  std::vector<SDL_Event> held_;
};

}  // namespace quillmoor

// SDL keyboard events as the shortcut table's key presses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SDL_events.h>

#include "chrome/shortcut_table.h"


namespace quillmoor {

// A key-down event of a key the shortcuts know (repeats included).
std::optional<PressedKey> key_press_from_sdl(const SDL_Event& ev);

// The text an event types, unless Ctrl or the logo key was held when its key
// went down (Ctrl+Shift+1 also sends "!"). The modifiers come from the key
// events in queue order: SDL's own modifier state is already that of the
// last event pumped, which for fast input is after Ctrl went up again.
// ImGui 1.86 reads keys as states once a frame: a key pressed and released
// between two frames (a quick tap during a slow frame, input tools) would
// never be seen down, and Enter in a field would be lost. Such a release
// waits until a frame has seen the key down.
class KeyReleaseHold {
 public:
  // True when `ev` must wait for the next frame (the caller keeps it here).
  bool hold(const SDL_Event& ev);
  // After a frame: the releases held back, in order.
  std::vector<SDL_Event> take_after_frame();

 private:
  std::vector<int> down_since_frame_;  // scancodes
  std::vector<SDL_Event> held_;
};

class TypedText {
 public:
  std::optional<std::string> of(const SDL_Event& ev);

 private:
  uint16_t mods_ = 0;
};

}  // namespace quillmoor

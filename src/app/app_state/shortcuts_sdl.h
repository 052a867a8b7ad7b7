// SDL keyboard events as the shortcut table's key presses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "chrome/shortcut_table.h"

union SDL_Event;

namespace quillmoor {

// A key-down event of a key the shortcuts know (repeats included).
std::optional<PressedKey> key_press_from_sdl(const SDL_Event& ev);

// The text an event types, unless Ctrl or the logo key was held when its key
// went down (Ctrl+Shift+1 also sends "!"). The modifiers come from the key
// events in queue order: SDL's own modifier state is already that of the
// last event pumped, which for fast input is after Ctrl went up again.
class TypedText {
 public:
  std::optional<std::string> of(const SDL_Event& ev);

 private:
  uint16_t mods_ = 0;
};

}  // namespace quillmoor

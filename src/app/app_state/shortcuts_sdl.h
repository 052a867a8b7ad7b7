// SDL keyboard events as the shortcut table's key presses.
#pragma once

#include <optional>

#include "chrome/shortcut_table.h"

union SDL_Event;

namespace quillmoor {

// A key-down event of a key the shortcuts know (repeats included).
std::optional<PressedKey> key_press_from_sdl(const SDL_Event& ev);

}  // namespace quillmoor

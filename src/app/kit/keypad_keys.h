// Keypad keys as the user reads them. SDL names a keypad key by its place
// whatever Num Lock says: with Num Lock on it is its digit, with it off the
// key printed below the digit (arrows, Home, End, page keys, Insert, Delete).
#pragma once

#include <SDL_keycode.h>

namespace quillmoor {

// The key a keypad key stands for (SDLK_UNKNOWN for 5 with Num Lock off);
// any other key is returned as it is.
SDL_Keycode keypad_key_as_printed(SDL_Keycode key, bool num_lock);

}  // namespace quillmoor

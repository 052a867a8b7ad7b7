/*
 * Translates digits 1 to 9 by arithmetic when Num Lock is on and the remaining cases through a
 * switch.
 */
#include "app/kit/keypad_keys.h"

namespace quillmoor {

SDL_Keycode keypad_key_as_printed(SDL_Keycode key, bool num_lock) {
  // Both code ranges run in order, so SDLK_KP_7, six past SDLK_KP_1, becomes SDLK_7.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9 && num_lock) return SDLK_1 + (key - SDLK_KP_1);
  switch (key) {
    case SDLK_KP_0: return num_lock ? SDLK_0 : SDLK_INSERT;
    case SDLK_KP_PERIOD: return num_lock ? SDLK_UNKNOWN : SDLK_DELETE;
    case SDLK_KP_1: return SDLK_END;
    case SDLK_KP_2: return SDLK_DOWN;
    case SDLK_KP_3: return SDLK_PAGEDOWN;
    case SDLK_KP_4: return SDLK_LEFT;
    case SDLK_KP_5: return SDLK_UNKNOWN;
    case SDLK_KP_6: return SDLK_RIGHT;
    case SDLK_KP_7: return SDLK_HOME;
    case SDLK_KP_8: return SDLK_UP;
    case SDLK_KP_9: return SDLK_PAGEUP;
    default: return key;
  }
}

}  // namespace quillmoor

/*
 * Remembers the modifiers of the latest key event, so of() must be given key events as well as
 * text.
 */
#include "app/kit/typed_text.h"

#include <SDL_events.h>

namespace quillmoor {

std::optional<std::string> TypedText::of(const SDL_Event& ev) {
  if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) mods_ = ev.key.keysym.mod;
  if (ev.type != SDL_TEXTINPUT || (mods_ & (KMOD_CTRL | KMOD_GUI))) return std::nullopt;
  return std::string(ev.text.text);
}

}  // namespace quillmoor

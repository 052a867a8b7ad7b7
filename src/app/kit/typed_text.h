// The text SDL says a key typed, for the kit's text fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

union SDL_Event;

namespace quillmoor {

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

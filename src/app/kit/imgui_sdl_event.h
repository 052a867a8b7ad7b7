// One SDL event handed to ImGui's SDL backend.
#pragma once

union SDL_Event;

namespace quillmoor {

// Passes `ev` to the backend, with the modifiers of a key event as they were
// when its key went down or up. The backend reads SDL's own modifier state,
// which is that of the last event pumped: for a quick Ctrl+A, Ctrl is already
// up when the A is handled, and the field would take a plain "a".
void give_event_to_imgui(const SDL_Event& ev);

}  // namespace quillmoor

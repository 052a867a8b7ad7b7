// Modal windows of a window (a dialog, the connection form and its key
// questions, Convert / resize, the editor's close prompt): while one is
// shown, the mouse and the keyboard reach only it and what it opens.
#pragma once

struct ImGuiContext;
struct ImGuiWindow;

namespace quillmoor {

// Inside a modal window, right after its Begin.
void mark_modal_window();

// Once per frame of a context, before anything is drawn: when the frame
// before showed a modal window, nothing behind it is hovered (no click,
// wheel or hover preview reaches it), a widget behind it that was active
// lets go, and the keyboard goes back to the modal window.
void keep_input_in_modal_windows();

// Inside a tool window: Escape was pressed while this window has the
// keyboard, no text field is being edited and no modal window is shown.
bool escape_closes_this_window();

// Escape (`escape_pressed`) while a menu or list of the context is open:
// closes the topmost one and returns true, and the key does nothing else.
bool escape_closes_open_popup(bool escape_pressed);

// The top-level window `w` belongs to: `w` itself, or the window a child
// part or a popup of it (a menu, a combo's list, a list of that list) was
// opened from.
const ImGuiWindow* window_owning(const ImGuiWindow* w);

// True when the frame before showed a modal window.
bool modal_window_shown();

void forget_modal_windows(ImGuiContext* ctx);

}  // namespace quillmoor

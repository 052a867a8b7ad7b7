// One-line text fields in every script. ImGui's InputText keeps the editing
// (keys, selection, undo, clipboard, Enter and Escape, callbacks); the kit
// draws what ImGui cannot: text that needs shaping, in visual order with
// its joined forms and marks, the cursor and the selection placed through
// the shaping's clusters (the cursor moves in logical order), and
// characters above U+FFFF, which are edited as private-use stand-ins.
// Plain text keeps ImGui's own drawing.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

#include "text/edit_stand_ins.h"

namespace quillmoor {

// This frame's text from the system's text input (UTF-8, with the
// characters above U+FFFF that ImGui's 16-bit queue cannot hold). The
// frame loop gives it before anything is drawn; a field being edited
// inserts it itself when it holds such characters.
void kit_set_typed_text(const std::vector<std::string>& texts);

struct FieldOptions {
  ImGuiInputTextFlags flags = 0;
  ImGuiInputTextCallback callback = nullptr;  // sees the text in edit form
  void* user_data = nullptr;
  const char* hint = nullptr;                 // as InputTextWithHint
  // Escape only lets go of the keyboard, for a window whose own keys take
  // over then: ImGui would put back the text the field held when it took the
  // keyboard, losing what was typed since. (FieldIgnoresEscape below is for
  // a window where Escape means nothing: the field keeps the keyboard.)
  bool escape_keeps_text = false;
};

// As ImGui::InputText over `text` (plain UTF-8); the field keeps its own
// stand-ins while it is shown.
bool kit_input_text(const char* label, std::string& text, const FieldOptions& options = {});
inline bool kit_input_text(const char* label, std::string& text, ImGuiInputTextFlags flags) {
  return kit_input_text(label, text, FieldOptions{.flags = flags});
}
// The same over `edit`, text already in edit form under `stand_ins`, which
// grows with the characters above U+FFFF typed into it.
bool kit_input_edit_text(const char* label, std::string& edit, TextStandIns& stand_ins,
                         const FieldOptions& options = {});

// How the field drawn last let go of the keyboard in this frame. The Enter
// or Escape that ends a field is that field's own: no widget that takes the
// keyboard after it (in this frame, or while the key stays down, its
// repeats included) sees that key pressed.
enum class FieldEnd { Held, Enter, Escape, Other };  // Held: it did not let go
FieldEnd kit_last_field_end();

// Right after a field that just let go: it keeps the keyboard instead
// (find and replace step on with each Enter): the key it ended with reaches
// it again, repeats included, and the caret stays where it was.
void kit_field_keeps_the_keyboard();

// True while `key` is down after it ended a field: the shortcut lists,
// which read the system's key events, leave its repeats alone too.
bool kit_key_kept(ImGuiKey key);

// While alive, a field drawn does not see Escape: the framework's field would
// let go of the keyboard and put back the text it had when it took it, so
// what was typed would be lost in a field whose window ignores Escape.
class FieldIgnoresEscape {
 public:
  FieldIgnoresEscape();
  ~FieldIgnoresEscape();
  FieldIgnoresEscape(const FieldIgnoresEscape&) = delete;
  FieldIgnoresEscape& operator=(const FieldIgnoresEscape&) = delete;

 private:
  int index_ = -1;
  float down_ = 0;
};

void forget_text_fields(ImGuiContext* ctx);

// The frames of the fields drawn in this frame: their text scrolls inside
// them instead of ending in "…" (what a check of cut texts leaves alone).
std::vector<std::pair<ImVec2, ImVec2>> kit_text_field_frames();

}  // namespace quillmoor

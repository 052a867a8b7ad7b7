// The editor's text area: a multi-line text box of our own over the line
// index of the edit session. Each frame it lays out and draws only the lines
// in view and edits the text in place, so its cost does not grow with the
// document. Keys: arrows (Ctrl: by word), Home / End (Ctrl: the text's ends),
// Page Up / Down, Shift to select, Ctrl+A / C / X / V (also Ctrl+Insert,
// Shift+Insert, Shift+Delete), Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z, Backspace and
// Delete (Ctrl: a word), Enter, Tab; the mouse places, drags and (twice)
// selects a word; typed text comes from the system's text input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/theme.h"
#include "editor/text_edit.h"

namespace quillmoor {

struct TextAreaState {
  TextEditSession edit;
  bool take_focus = false;        // next frame: the area takes the keyboard
  bool scroll_to_cursor = false;  // next frame: the cursor's line is brought into view
  bool dragging = false;          // a mouse selection is under way
  uint32_t id = 0;                // the widget's id, as last drawn
  float text_x = 0, text_y = 0;   // tooling and tests: where line 0 starts on the screen
  float line_height = 0;
  float cursor_x = 0;             // tooling and tests: the cursor's x on the screen, as last drawn
  // The text the system typed in this frame (UTF-8, characters above U+FFFF
  // included); absent: ImGui's own character queue, which holds 16-bit ones.
  std::optional<std::vector<std::string>> typed;
  bool shown_before = false;      // drawn in an earlier frame
  std::vector<bool> held_before;  // by key index: down when the area first showed, not let go since
};

struct TextAreaReport {
  bool changed = false;  // the text was edited in this frame
};

// Draws the text of `text` at the cursor position, `height` high and the
// available width wide, in the current font. A read-only area selects and
// copies but changes nothing.
TextAreaReport editor_text_box(std::string& text, TextAreaState& st, bool read_only, float height,
                               const ThemePalette& p);

}  // namespace quillmoor

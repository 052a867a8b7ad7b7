// The text editor's floating window: toolbar, find and go-to-line bars, the
// text area and the status bar, drawn from the editor state. What the user
// asked for comes back in EditorRequests; the caller carries it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actions/edit_entry.h"
#include "app/kit/theme.h"
#include "app/editor_window/text_area.h"
#include "app/kit/transfers_controls.h"
#include "chrome/shortcut_table.h"
#include "editor/editor_state.h"

namespace quillmoor {

// The document and the state of its text area: the line index, selection
// and history, and what the area is asked to do in the next frame.
struct EditorWindowState {
  EditorState doc;
  TextAreaState area;
  // Where the cursor goes when the document is first shown (a search hit's line).
  std::optional<uint64_t> open_at;
  EditOrigin origin;                               // where the file came from; saving sends a server copy back
  std::optional<EditTarget> pending_open;          // another file waits on the prompt
  bool quit_on_discard = false;                    // the main window waits on the prompt
  bool focus_find = false;                         // the find field takes the keyboard next frame
  bool escape_closed_bar = false;                  // the held Escape's repeats belong to the bar it closed
  ShownControls* shown = nullptr;                  // tooling and tests: where the buttons were drawn

  // The document text was replaced by other code (a reload): the area follows.
  void text_replaced();
  uint64_t lines() const { return area.edit.lines().count(); }
};

EditorWindowState make_editor_window(EditorState doc, EditOrigin origin = edit_origin::Local{});

struct EditorRequests {
  bool close = false, save = false, save_as = false, reload = false, overwrite = false, discard = false;
  bool system_editor = false;  // the too-large notice's "System editor"
};

// The editor's keyboard shortcuts for this frame; handled presses are consumed.
void editor_shortcuts(EditorWindowState& w, std::vector<PressedKey>& presses, EditorRequests& requests);

// The whole window, every frame while the editor is open.
void show_editor_window(EditorWindowState& w, EditorRequests& requests, const ThemePalette& p);

// Status bar texts, shared with the tests: the position of a character
// index, and of the area's cursor.
std::string editor_position_text(const std::string& text, std::optional<uint64_t> cursor);
std::string editor_cursor_text(const EditorWindowState& w);
std::string editor_size_text(const std::string& text);
std::string editor_match_counter(const EditorState& doc);

}  // namespace quillmoor

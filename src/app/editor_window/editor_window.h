// The text editor's floating window: toolbar, find and go-to-line bars, the
// text area and the status bar, drawn from the editor state. What the user
// asked for comes back in EditorRequests; the caller carries it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actions/dialogs_text.h"
#include "actions/edit_entry.h"
#include "app/kit/theme.h"
#include "app/kit/transfers_controls.h"
#include "chrome/shortcut_table.h"
#include "editor/editor_state.h"

namespace quillmoor {

// The document plus what the text widget needs: its buffer, where
// characters above U+FFFF (which the widget cannot hold) are private-use
// stand-ins, one character each, so character positions agree.
struct EditorWindowState {
  EditorState doc;
  std::string buffer;
  TextStandIns stand_ins;
  std::optional<CharSelection> pending_selection;  // applied in the next frame
  bool selection_takes_focus = true;               // false: the find field keeps the keyboard
  std::optional<uint64_t> cursor;                  // character index, as last drawn
  EditOrigin origin;                               // where the file came from; saving sends a server copy back
  std::optional<EditTarget> pending_open;          // another file waits on the prompt
  bool quit_on_discard = false;                    // the main window waits on the prompt
  bool focus_find = false;                         // the find field takes the keyboard next frame
  uint32_t text_widget = 0;                        // the text area's widget id, as last drawn
  ShownControls* shown = nullptr;                  // tooling and tests: where the buttons were drawn
  // The line count, made again only when the text changed (a pass over up to 8 MiB).
  uint64_t text_revision = 0;
  uint64_t lines_revision = UINT64_MAX;
  uint64_t line_count = 1;

  // Rebuilds the widget buffer from the document text.
  void sync_buffer_from_text();
  uint64_t lines();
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

// Status bar texts, shared with the tests.
std::string editor_position_text(const std::string& text, std::optional<uint64_t> cursor);
std::string editor_size_text(const std::string& text);
std::string editor_match_counter(const EditorState& doc);

}  // namespace quillmoor

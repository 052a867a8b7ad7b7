// The text editor's document and its find / go-to-line state, without any
// drawing: the window reads and changes it, and applies the cursor moves it
// asks for to the text widget.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "editor/text_codec.h"
#include "editor/text_file.h"
#include "editor/text_find.h"

namespace quillmoor {

enum class EditorContentKind : uint8_t { TooLarge = 0, Binary = 1, Text = 2 };

struct DiskConflict {
  std::string opened_line, disk_line;
};

// A selection for the text widget, in characters: anchor then cursor.
struct CharSelection {
  uint64_t anchor = 0, cursor = 0;
  bool operator==(const CharSelection&) const = default;
};

struct EditorState {
  EditorContentKind content = EditorContentKind::Text;
  uint64_t too_large_size = 0;
  std::filesystem::path path;
  std::string file_name;
  std::string folder_label;
  std::string text;
  std::string find_query;
  std::string replace_text;
  std::vector<TextMatch> matches;
  uint64_t current_match = 0;
  bool case_sensitive = false;
  bool use_regex = false;
  bool show_replace = false;
  std::string goto_text;
  std::optional<DecodedText> loaded;
  std::optional<std::string> read_only_reason;
  std::optional<DiskConflict> disk_conflict;
  std::optional<std::string> status_note;
  uint64_t text_id = 1;
  FileStamp disk;  // size and last write recorded at opening, save or reload
  bool has_disk_stamp = false;
  bool modified = false;
  bool read_only = false;
  bool confirm_close = false;
  bool find_open = false;
  bool goto_open = false;
  bool focus_text = true;

  // Rebuilds the match list from the query and options; current_match 0.
  void recompute_matches();
  // Steps to the next (or previous) match, wrapping; the selection to show,
  // none without matches.
  std::optional<CharSelection> next_match(bool forward);
  // Replaces the selected match, or all of them; false when nothing changed.
  // `previous`, when given, receives the text as it was (moved, not copied).
  bool replace_current();
  bool replace_all(std::string* previous = nullptr);
};

// The cursor position for the go-to-line field, none when it names no line;
// a valid line also closes the go-to-line bar.
std::optional<uint64_t> editor_go_to_line(EditorState& state);

// A text_id that differs for every opening in one run (never 0).
uint64_t next_editor_text_id();

// A fresh state for a file: decodes it and fills the record; an error text
// when the file cannot be read.
struct EditorOpenRequest {
  std::filesystem::path path;
  std::string file_name;
  std::string folder_label;
  std::optional<std::string> read_only_reason;
};
std::expected<EditorState, std::string> open_editor_state(const EditorOpenRequest& request);

// Saving: the bytes in the loaded form, written atomically. A file changed
// on disk since it was loaded sets disk_conflict and writes nothing, unless
// `overwrite` or a conflict was already shown. Returns the error text of a
// failed save; the state then stays as it was.
enum class EditorSaveOutcome : uint8_t { Saved, Conflict, NotApplicable };
std::expected<EditorSaveOutcome, std::string> save_editor_state(EditorState& state, bool overwrite);

// Save as: the text in the loaded form to `chosen`, atomically, else written
// over it in place; then the document is that file, editable, clean, with
// the note "saved under a new name". The error text of the last write tried;
// the state then stays as it was. Read-only documents may be saved as.
std::expected<void, std::string> save_editor_state_as(EditorState& state, const fs::path& chosen);

// "Remove attribute": the file's write permission back; false, changing
// nothing, when it cannot be given.
bool remove_editor_read_only(EditorState& state);

// Reload from disk, losing changes; an error text when the file cannot be read.
std::expected<void, std::string> reload_editor_state(EditorState& state);

}  // namespace quillmoor

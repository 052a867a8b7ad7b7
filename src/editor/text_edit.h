// Editing the document where the user types: a line index kept up to date
// edit by edit, the selection, cursor moves and undo / redo. Every position
// is a byte offset into the UTF-8 text, always on a character boundary, and
// no operation walks the whole text: an edit touches its own lines and
// shifts the starts after it, so an 8 MiB document costs what a small one does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

// Where each line starts; a text ending with LF has an empty last line.
class LineIndex {
 public:
  void rebuild(std::string_view text);
  // `removed` bytes at `at` became `inserted` bytes (the text is already changed).
  void edited(std::string_view text, uint64_t at, uint64_t removed, uint64_t inserted);
  uint64_t count() const { return starts_.size(); }
  uint64_t start(uint64_t line) const { return starts_[line]; }
  // The end of the line's text, before its LF.
  uint64_t end(std::string_view text, uint64_t line) const;
  // The line holding the offset (0-based).
  uint64_t line_of(uint64_t offset) const;

 private:
  std::vector<uint64_t> starts_{0};
};

struct TextSelection {
  uint64_t anchor = 0, cursor = 0;
  uint64_t begin() const { return anchor < cursor ? anchor : cursor; }
  uint64_t end() const { return anchor < cursor ? cursor : anchor; }
  bool empty() const { return anchor == cursor; }
  bool operator==(const TextSelection&) const = default;
};

enum class CursorMove : uint8_t {
  Left, Right, WordLeft, WordRight, Up, Down, LineStart, LineEnd, TextStart, TextEnd, PageUp, PageDown,
};

class TextEditSession {
 public:
  // A new document: the index rebuilt, the cursor at the start, no history.
  void reset(std::string_view text);
  // The text was replaced by other code (a reload): index rebuilt, selection
  // kept inside it, history dropped.
  void text_replaced(std::string_view text);

  const LineIndex& lines() const { return lines_; }
  const TextSelection& selection() const { return sel_; }
  // Both ends moved onto character boundaries inside the text.
  void select(std::string_view text, TextSelection sel);
  void select_all(std::string_view text);
  // The word (or the run of spaces or of other signs) around the offset.
  void select_word_at(std::string_view text, uint64_t offset);
  // Moves the cursor; `extend` keeps the anchor (Shift). Up, Down and the
  // pages keep the column the cursor had when vertical moves began.
  void move(std::string_view text, CursorMove how, bool extend, uint64_t page_lines = 1);

  // The selection replaced by `with`; typed runs merge into one undo step.
  void insert(std::string& text, std::string_view with, bool typing = false);
  // Backspace and Delete: the selection, else one character (Ctrl: one word).
  void erase_backward(std::string& text, bool word = false);
  void erase_forward(std::string& text, bool word = false);
  // The whole text was swapped for another (Replace all); `before` is the old
  // text, kept for undo without a copy.
  void whole_text_replaced(std::string& text, std::string&& before);

  bool undo(std::string& text);
  bool redo(std::string& text);
  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }

  std::string_view selected(std::string_view text) const;
  // Counts what changed the text, so the caller knows when to look again.
  uint64_t revision() const { return revision_; }
  // Column (1-based, in characters) of the cursor on its line; counted
  // again only after the cursor or the text changed (a line may be the whole text).
  uint64_t cursor_column(std::string_view text) const;

 private:
  struct Step {
    bool whole = false;     // `removed` holds the other whole text
    uint64_t at = 0;
    std::string removed, inserted;
    TextSelection before, after;
    bool typing = false;
  };
  void apply(std::string& text, uint64_t at, uint64_t removed_len, std::string_view inserted);
  void record(Step step);
  // Both ends of the selection moved back onto character boundaries of `text`.
  void keep_selection_on_boundaries(std::string_view text);

  LineIndex lines_;
  TextSelection sel_;
  uint64_t goal_column_ = UINT64_MAX;  // characters; UINT64_MAX: none
  std::vector<Step> undo_, redo_;
  uint64_t history_bytes_ = 0;
  uint64_t revision_ = 0;
  mutable uint64_t column_revision_ = UINT64_MAX, column_cursor_ = 0, column_ = 1;
};

}  // namespace quillmoor

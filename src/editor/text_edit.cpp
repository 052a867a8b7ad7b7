/*
 * Edits a UTF-8 string owned by the caller, keeping line starts, a selection and an undo history
 * in step with it. An insertion or deletion goes through insert, which changes the text and the
 * line index together in apply and then files a step with record; undo and redo replay such steps
 * through apply, or swap whole texts. The session keeps no pointer to the text, so each call must
 * be given the same document the index and selection describe. Code that changes the text by
 * itself must report it through reset, text_replaced or whole_text_replaced before any other call.
 */
#include "editor/text_edit.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quillmoor {

namespace {

// The history keeps at most this much text and this many steps; the oldest go first.
constexpr uint64_t kHistoryBytes = 64ull << 20;
constexpr size_t kHistorySteps = 10000;

// True for bytes of the form 10xxxxxx, which never start a character: in the pair C3 A9, A9 & C0
// is 80, while C3 & C0 is C0.
bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Moves at least one byte even over malformed text, so loops built on it always end.
uint64_t next_char(std::string_view t, uint64_t at) {
  if (at >= t.size()) return t.size();
  ++at;
  while (at < t.size() && continuation(static_cast<unsigned char>(t[at]))) ++at;
  return at;
}

uint64_t prev_char(std::string_view t, uint64_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && continuation(static_cast<unsigned char>(t[at]))) --at;
  return at;
}

// Clamps first, then steps back to the lead byte; the text's end counts as a boundary and is never
// read.
uint64_t on_boundary(std::string_view t, uint64_t at) {
  at = std::min<uint64_t>(at, t.size());
  while (at > 0 && at < t.size() && continuation(static_cast<unsigned char>(t[at]))) --at;
  return at;
}

enum class CharClass : uint8_t { Space, Word, Sign, Break };

// Needs at < t.size(). Each byte from 0x80 up counts as Word, so accented letters stay inside
// words, but so does punctuation outside ASCII. The | 0x20 folds case: 'Q' (0x51) becomes 'q'
// (0x71).
CharClass class_at(std::string_view t, uint64_t at) {
  const unsigned char c = static_cast<unsigned char>(t[at]);
  if (c == '\n') return CharClass::Break;
  if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') return CharClass::Space;
  if (c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
    return CharClass::Word;
  return CharClass::Sign;
}

// Skips the run under the cursor and then the spaces after it: in "foo  bar", 0 goes to 3 and then
// 5. A line feed is a step of its own, and the space loop stops before one.
uint64_t word_right(std::string_view t, uint64_t at) {
  if (at >= t.size()) return t.size();
  const CharClass first = class_at(t, at);
  if (first == CharClass::Break) return at + 1;
  while (at < t.size() && class_at(t, at) == first) at = next_char(t, at);
  while (at < t.size() && class_at(t, at) == CharClass::Space) at = next_char(t, at);
  return at;
}

// Mirror of word_right: spaces first, then the run before them, so 5 in "foo  bar" goes to 0.
uint64_t word_left(std::string_view t, uint64_t at) {
  if (at == 0) return 0;
  if (class_at(t, prev_char(t, at)) == CharClass::Break) return at - 1;
  while (at > 0 && class_at(t, prev_char(t, at)) == CharClass::Space) at = prev_char(t, at);
  if (at == 0) return 0;
  const CharClass run = class_at(t, prev_char(t, at));
  // Only indentation lay between the cursor and the line feed, so stop at the line's start: in
  // "a\n  b", 4 goes to 2.
  if (run == CharClass::Break) return at;
  while (at > 0 && class_at(t, prev_char(t, at)) == run) at = prev_char(t, at);
  return at;
}

uint64_t chars_between(std::string_view t, uint64_t from, uint64_t to) {
  uint64_t n = 0;
  for (uint64_t i = from; i < to; ++i) n += !continuation(static_cast<unsigned char>(t[i]));
  return n;
}

// Stops at limit when the line has fewer characters than asked for, which is how a vertical move
// lands at the end of a short line.
uint64_t advance_chars(std::string_view t, uint64_t from, uint64_t limit, uint64_t chars) {
  while (chars > 0 && from < limit) {
    from = next_char(t, from);
    --chars;
  }
  return std::min(from, limit);
}

}  // namespace

void LineIndex::rebuild(std::string_view text) {
  // A new text is most often the old one edited: about as many lines.
  const size_t lines_before = starts_.size();
  starts_.clear();
  starts_.reserve(lines_before);
  starts_.push_back(0);
  const char* base = text.data();
  const char* p = base;
  const char* end = base + text.size();
#ifdef __SSE2__
  // Sixteen bytes at a time; each line feed found adds the start after it.
  const __m128i lf = _mm_set1_epi8('\n');
  for (; p + 16 <= end; p += 16) {
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf)));
    while (mask != 0) {
      // The lowest set bit is the first line feed of the block: in the block at 32, bit 5 is
      // offset 37, and the next line starts at 38.
      starts_.push_back(static_cast<uint64_t>(p - base) + static_cast<uint64_t>(__builtin_ctz(mask)) + 1);
      mask &= mask - 1;
    }
  }
#endif
  // Finishes the last bytes, fewer than sixteen, or scans the whole text where SSE2 is not
  // available.
  while (p < end) {
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (!lf) break;
    p = static_cast<const char*>(lf) + 1;
    starts_.push_back(static_cast<uint64_t>(p - base));
  }
}

// Replacing 3 bytes at 1 in "ab\ncd\nef" by "X\nY\n" turns starts 0, 3, 6 into 0, 3, 5, 7: 3 is
// dropped, 6 shifts by one, and 3 and 5 come from the new bytes.
void LineIndex::edited(std::string_view text, uint64_t at, uint64_t removed, uint64_t inserted) {
  // Lines starting inside the removed range go; the inserted bytes bring theirs.
  const auto first = std::upper_bound(starts_.begin(), starts_.end(), at);
  // A start equal to at + removed goes too, since its line feed was the last byte removed. A start
  // equal to at stays, because its line feed lies before the edit; so the first entry remains 0.
  const auto last = std::upper_bound(first, starts_.end(), at + removed);
  const int64_t delta = static_cast<int64_t>(inserted) - static_cast<int64_t>(removed);
  std::vector<uint64_t> added;
  for (uint64_t i = at; i < at + inserted; ++i)
    if (text[i] == '\n') added.push_back(i + 1);
  auto after = starts_.erase(first, last);
  // Shift before inserting: the added starts are already offsets into the new text and must not
  // move.
  for (auto it = after; it != starts_.end(); ++it) *it = static_cast<uint64_t>(static_cast<int64_t>(*it) + delta);
  starts_.insert(after, added.begin(), added.end());
}

uint64_t LineIndex::end(std::string_view text, uint64_t line) const {
  if (line + 1 < starts_.size()) return starts_[line + 1] - 1;
  return text.size();
}

uint64_t LineIndex::line_of(uint64_t offset) const {
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<uint64_t>(it - starts_.begin()) - 1;
}

void TextEditSession::reset(std::string_view text) {
  lines_.rebuild(text);
  sel_ = {};
  goal_column_ = UINT64_MAX;
  undo_.clear();
  redo_.clear();
  history_bytes_ = 0;
  // The counter goes on rather than restarting, so a column cached for the former document is not
  // taken for this one.
  ++revision_;
}

void TextEditSession::keep_selection_on_boundaries(std::string_view text) {
  sel_.anchor = on_boundary(text, sel_.anchor);
  sel_.cursor = on_boundary(text, sel_.cursor);
}

// The steps hold offsets into the former text, so they cannot be replayed on this one.
void TextEditSession::text_replaced(std::string_view text) {
  lines_.rebuild(text);
  keep_selection_on_boundaries(text);
  goal_column_ = UINT64_MAX;
  undo_.clear();
  redo_.clear();
  history_bytes_ = 0;
  ++revision_;
}

void TextEditSession::select(std::string_view text, TextSelection sel) {
  sel_ = {on_boundary(text, sel.anchor), on_boundary(text, sel.cursor)};
  goal_column_ = UINT64_MAX;
  // Ends the typed run, so that text typed after the cursor was placed is undone separately, even
  // at the same spot.
  if (!undo_.empty()) undo_.back().typing = false;
}

void TextEditSession::select_all(std::string_view text) { select(text, {0, text.size()}); }

void TextEditSession::select_word_at(std::string_view text, uint64_t offset) {
  offset = on_boundary(text, offset);
  if (offset >= text.size() || class_at(text, offset) == CharClass::Break) {
    // At a line's end the word before it is meant.
    if (offset == 0 || class_at(text, prev_char(text, offset)) == CharClass::Break) return select(text, {offset, offset});
    offset = prev_char(text, offset);
  }
  const CharClass run = class_at(text, offset);
  uint64_t begin = offset, end = next_char(text, offset);
  while (begin > 0 && class_at(text, prev_char(text, begin)) == run) begin = prev_char(text, begin);
  while (end < text.size() && class_at(text, end) == run) end = next_char(text, end);
  select(text, {begin, end});
}

void TextEditSession::move(std::string_view text, CursorMove how, bool extend, uint64_t page_lines) {
  uint64_t at = sel_.cursor;
  const bool vertical = how == CursorMove::Up || how == CursorMove::Down || how == CursorMove::PageUp ||
                        how == CursorMove::PageDown;
  // Without Shift, a left or right move first collapses a selection to its side.
  if (!extend && !sel_.empty() && (how == CursorMove::Left || how == CursorMove::Right)) {
    at = how == CursorMove::Left ? sel_.begin() : sel_.end();
  } else {
    const uint64_t line = lines_.line_of(at);
    switch (how) {
      case CursorMove::Left: at = prev_char(text, at); break;
      case CursorMove::Right: at = next_char(text, at); break;
      case CursorMove::WordLeft: at = word_left(text, at); break;
      case CursorMove::WordRight: at = word_right(text, at); break;
      case CursorMove::LineStart: {
        // Home goes to the first non-blank character, then to the very start.
        uint64_t first = lines_.start(line);
        const uint64_t end = lines_.end(text, line);
        while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
        // Pressing Home again toggles: in "  foo", 4 goes to 2, then 0, then 2.
        at = at == first ? lines_.start(line) : first;
        break;
      }
      case CursorMove::LineEnd: at = lines_.end(text, line); break;
      case CursorMove::TextStart: at = 0; break;
      case CursorMove::TextEnd: at = text.size(); break;
      case CursorMove::Up:
      case CursorMove::Down:
      case CursorMove::PageUp:
      case CursorMove::PageDown: {
        if (goal_column_ == UINT64_MAX) goal_column_ = chars_between(text, lines_.start(line), at);
        const uint64_t step = (how == CursorMove::Up || how == CursorMove::Down) ? 1 : std::max<uint64_t>(page_lines, 1);
        const bool up = how == CursorMove::Up || how == CursorMove::PageUp;
        if (up && line == 0) {
          at = 0;
          break;
        }
        if (!up && line + 1 >= lines_.count()) {
          at = text.size();
          break;
        }
        const uint64_t target = up ? (line > step ? line - step : 0) : std::min(line + step, lines_.count() - 1);
        at = advance_chars(text, lines_.start(target), lines_.end(text, target), goal_column_);
        break;
      }
    }
  }
  const uint64_t goal = goal_column_;
  sel_.cursor = at;
  if (!extend) sel_.anchor = at;
  goal_column_ = vertical ? goal : UINT64_MAX;
  if (!undo_.empty()) undo_.back().typing = false;
}

// The text changes first because the index reads the inserted bytes from it. Selection and history
// are left to the callers.
void TextEditSession::apply(std::string& text, uint64_t at, uint64_t removed_len, std::string_view inserted) {
  text.replace(static_cast<size_t>(at), static_cast<size_t>(removed_len), inserted);
  lines_.edited(text, at, removed_len, inserted.size());
  ++revision_;
}

void TextEditSession::record(Step step) {
  // Undone steps fit only the text they were undone from, so a new edit makes them useless.
  redo_.clear();
  if (step.typing && !undo_.empty()) {
    Step& last = undo_.back();
    // A typed run continues the step before it until a space starts a new word.
    const bool word_break = !step.inserted.empty() && (step.inserted[0] == ' ' || step.inserted[0] == '\n') &&
                            !last.inserted.empty() && last.inserted.back() != ' ' && last.inserted.back() != '\n';
    // Typing "ab cd" key by key gives two steps, "ab" and " cd": the space after "b" starts a
    // step, and "c" joins it because that step ends with a space.
    if (last.typing && !last.whole && step.removed.empty() && step.at == last.at + last.inserted.size() &&
        !word_break) {
      last.inserted += step.inserted;
      // The merged step keeps its first before, so one undo returns to the selection from before
      // the run.
      last.after = step.after;
      history_bytes_ += step.inserted.size();
      return;
    }
  }
  history_bytes_ += step.removed.size() + step.inserted.size();
  undo_.push_back(std::move(step));
  // The newest step stays even when it alone exceeds the byte limit, so the last edit can be
  // undone.
  while (undo_.size() > 1 && (history_bytes_ > kHistoryBytes || undo_.size() > kHistorySteps)) {
    history_bytes_ -= undo_.front().removed.size() + undo_.front().inserted.size();
    undo_.erase(undo_.begin());
  }
}

void TextEditSession::insert(std::string& text, std::string_view with, bool typing) {
  const TextSelection before = sel_;
  const uint64_t at = sel_.begin();
  const uint64_t len = sel_.end() - at;
  if (len == 0 && with.empty()) return;
  Step step;
  step.at = at;
  // Copied before apply overwrites these bytes.
  step.removed = text.substr(static_cast<size_t>(at), static_cast<size_t>(len));
  step.inserted = std::string(with);
  step.before = before;
  step.typing = typing;
  apply(text, at, len, with);
  sel_.anchor = sel_.cursor = at + with.size();
  goal_column_ = UINT64_MAX;
  step.after = sel_;
  record(std::move(step));
}

void TextEditSession::erase_backward(std::string& text, bool word) {
  if (sel_.empty()) {
    const uint64_t from = word ? word_left(text, sel_.cursor) : prev_char(text, sel_.cursor);
    if (from == sel_.cursor) return;
    // Selecting the doomed text lets insert delete it like any selection. The step records this
    // widened selection, so undo brings the text back selected.
    sel_.anchor = from;
  }
  insert(text, {});
}

void TextEditSession::erase_forward(std::string& text, bool word) {
  if (sel_.empty()) {
    const uint64_t to = word ? word_right(text, sel_.cursor) : next_char(text, sel_.cursor);
    if (to == sel_.cursor) return;
    sel_.anchor = to;
  }
  insert(text, {});
}

// Expects text to hold the new content already; the old one is moved into the step, and undo and
// redo later swap the two.
void TextEditSession::whole_text_replaced(std::string& text, std::string&& before) {
  Step step;
  step.whole = true;
  step.before = sel_;
  step.removed = std::move(before);
  lines_.rebuild(text);
  keep_selection_on_boundaries(text);
  step.after = sel_;
  goal_column_ = UINT64_MAX;
  ++revision_;
  record(std::move(step));
}

bool TextEditSession::undo(std::string& text) {
  if (undo_.empty()) return false;
  Step step = std::move(undo_.back());
  undo_.pop_back();
  // Taken off before the swap below changes the size of removed. The total counts only steps in
  // undo_, not those in redo_.
  history_bytes_ -= step.removed.size() + step.inserted.size();
  if (step.whole) {
    text.swap(step.removed);  // the record now holds the text to redo
    lines_.rebuild(text);
    ++revision_;
  } else {
    // The step run backwards: the inserted bytes are taken out and the removed ones put back. Its
    // offset is right only because steps are undone newest first.
    apply(text, step.at, step.inserted.size(), step.removed);
  }
  sel_ = step.before;
  keep_selection_on_boundaries(text);
  goal_column_ = UINT64_MAX;
  // Once redone, the step must not absorb further typing.
  step.typing = false;
  redo_.push_back(std::move(step));
  return true;
}

bool TextEditSession::redo(std::string& text) {
  if (redo_.empty()) return false;
  Step step = std::move(redo_.back());
  redo_.pop_back();
  if (step.whole) {
    text.swap(step.removed);
    lines_.rebuild(text);
    ++revision_;
  } else {
    apply(text, step.at, step.removed.size(), step.inserted);
  }
  sel_ = step.after;
  keep_selection_on_boundaries(text);
  goal_column_ = UINT64_MAX;
  // Counted after the swap, when removed again holds the old text, so a later undo subtracts the
  // same amount.
  history_bytes_ += step.removed.size() + step.inserted.size();
  undo_.push_back(std::move(step));
  return true;
}

// The result points into text and is valid only until that changes.
std::string_view TextEditSession::selected(std::string_view text) const {
  return text.substr(static_cast<size_t>(sel_.begin()), static_cast<size_t>(sel_.end() - sel_.begin()));
}

uint64_t TextEditSession::cursor_column(std::string_view text) const {
  // Both keys are needed: the cursor can move without an edit, and an edit can leave the cursor's
  // offset unchanged.
  if (column_revision_ != revision_ || column_cursor_ != sel_.cursor) {
    column_ = chars_between(text, lines_.start(lines_.line_of(sel_.cursor)), sel_.cursor) + 1;
    column_revision_ = revision_;
    column_cursor_ = sel_.cursor;
  }
  return column_;
}

}  // namespace quillmoor

// The edit session of the editor's text area: the line index follows every
// edit as a fresh count would, cursor moves, and undo / redo.
#include <gtest/gtest.h>

#include <random>

#include "editor/text_edit.h"

namespace quillmoor {
namespace {

std::vector<uint64_t> starts_of(const LineIndex& index) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < index.count(); ++i) out.push_back(index.start(i));
  return out;
}

TEST(LineIndex, FollowsEveryEditAsARebuildWould) {
  std::mt19937 rng(39);
  std::string text = "first\nsecond\n\nfourth";
  TextEditSession edit;
  edit.reset(text);
  const char* pieces[] = {"", "x", "\n", "ab\ncd", "\n\n", "\xC3\xA9\n"};
  for (int i = 0; i < 2000; ++i) {
    const uint64_t a = rng() % (text.size() + 1), b = rng() % (text.size() + 1);
    edit.select(text, {a, b});
    edit.insert(text, pieces[rng() % std::size(pieces)]);
    LineIndex fresh;
    fresh.rebuild(text);
    ASSERT_EQ(starts_of(edit.lines()), starts_of(fresh)) << "after edit " << i;
  }
}

TEST(TextEditSession, CursorMoves) {
  struct Case {
    const char* text;
    uint64_t from;
    CursorMove move;
    uint64_t to;
  };
  const Case cases[] = {
      {"ab \xC3\xA9z", 5, CursorMove::Left, 3},     // over a two-byte character
      {"ab \xC3\xA9z", 3, CursorMove::Right, 5},
      {"foo bar.baz", 0, CursorMove::WordRight, 4},
      {"foo bar.baz", 4, CursorMove::WordRight, 7},
      {"foo bar.baz", 11, CursorMove::WordLeft, 8},
      {"foo   bar", 9, CursorMove::WordLeft, 6},
      {"foo\nbar", 4, CursorMove::WordLeft, 3},     // a line break is a stop of its own
      {"  indented", 6, CursorMove::LineStart, 2},  // first the first non-blank
      {"  indented", 2, CursorMove::LineStart, 0},  // then the very start
      {"one\ntwo", 4, CursorMove::LineEnd, 7},
      {"long line\nab\nlong line", 7, CursorMove::Down, 12},  // clamped to the short line
      {"one\ntwo", 1, CursorMove::Up, 0},
      {"one\ntwo", 5, CursorMove::Down, 7},
      {"one\ntwo", 5, CursorMove::TextStart, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.from));
    const std::string text = c.text;
    TextEditSession edit;
    edit.reset(text);
    edit.select(text, {c.from, c.from});
    edit.move(text, c.move, false);
    EXPECT_EQ(edit.selection(), (TextSelection{c.to, c.to}));
  }
}

TEST(TextEditSession, VerticalMovesKeepTheColumnAndShiftSelects) {
  const std::string text = "abcdef\nab\n\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xx\nabcdefgh";
  TextEditSession edit;
  edit.reset(text);
  edit.select(text, {5, 5});
  edit.move(text, CursorMove::Down, true);
  EXPECT_EQ(edit.selection(), (TextSelection{5, 9}));  // end of "ab"
  edit.move(text, CursorMove::Down, true);
  EXPECT_EQ(edit.selection().cursor, 10u + 8u + 1u);   // five characters in: four é and one x
  edit.move(text, CursorMove::PageDown, false, 10);  // the last line, same column
  EXPECT_EQ(edit.selection(), (TextSelection{26, 26}));
  EXPECT_EQ(edit.lines().line_of(edit.selection().cursor), 3u);
  edit.move(text, CursorMove::Down, false);
  EXPECT_EQ(edit.selection().cursor, text.size());
}

TEST(TextEditSession, UndoAndRedo) {
  std::string text = "hello";
  TextEditSession edit;
  edit.reset(text);
  edit.move(text, CursorMove::TextEnd, false);
  for (const char* typed : {" ", "w", "o", "r", "l", "d"}) edit.insert(text, typed, true);
  EXPECT_EQ(text, "hello world");
  edit.select(text, {0, 5});
  edit.insert(text, "HELLO");
  edit.erase_backward(text);
  EXPECT_EQ(text, "HELL world");
  ASSERT_TRUE(edit.undo(text));
  EXPECT_EQ(text, "HELLO world");
  ASSERT_TRUE(edit.undo(text));
  EXPECT_EQ(text, "hello world");
  EXPECT_EQ(edit.selection(), (TextSelection{0, 5}));
  ASSERT_TRUE(edit.undo(text));  // the typed word is one step
  EXPECT_EQ(text, "hello");
  EXPECT_FALSE(edit.undo(text));
  ASSERT_TRUE(edit.redo(text));
  ASSERT_TRUE(edit.redo(text));
  EXPECT_EQ(text, "HELLO world");
  // A whole text swapped (Replace all) goes back and forth without copies.
  std::string replaced = "new\ntext";
  std::string before = text;
  text = replaced;
  edit.whole_text_replaced(text, std::move(before));
  EXPECT_EQ(edit.lines().count(), 2u);
  ASSERT_TRUE(edit.undo(text));
  EXPECT_EQ(text, "HELLO world");
  EXPECT_EQ(edit.lines().count(), 1u);
  ASSERT_TRUE(edit.redo(text));
  EXPECT_EQ(text, "new\ntext");
  // A new edit drops what could be redone.
  ASSERT_TRUE(edit.undo(text));
  edit.insert(text, "!");
  EXPECT_FALSE(edit.redo(text));
}

TEST(TextEditSession, WordSelectionAndWordErase) {
  std::string text = "call(some_name, x)\nnext";
  TextEditSession edit;
  edit.reset(text);
  edit.select_word_at(text, 7);
  EXPECT_EQ(edit.selected(text), "some_name");
  edit.select_word_at(text, 18);  // at the line's end: the word before it
  EXPECT_EQ(edit.selected(text), ")");
  edit.select(text, {14, 14});
  edit.erase_backward(text, true);
  EXPECT_EQ(text, "call(, x)\nnext");
  edit.erase_forward(text, true);
  EXPECT_EQ(text, "call(x)\nnext");  // the sign and the space after it
}

}  // namespace
}  // namespace quillmoor

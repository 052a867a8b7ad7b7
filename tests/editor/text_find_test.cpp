// Find (plain and regular expression), stepping, replacing and going to a
// line in the editor's text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "editor/editor_state.h"
#include "editor/text_find.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

// Checks searching, stepping, replacing, going to a line and conflict-aware saving in the editor's
// text. Searches give half-open byte ranges, while selections, the cursor and the status line
// count characters, so many samples hold characters of several bytes to tell the two apart. In the
// tests that set up an EditorState by hand, the query and flags are set first and
// recompute_matches() has to run before stepping or replacing, because those work on the stored
// matches. Fast counting and skipping paths are compared with positions worked out the plain way.
struct FindCase {
  const char* name;
  std::string text, query;
  bool case_sensitive, regex;
  std::vector<TextMatch> expected;
};

TEST(EditorFind, Table) {
  // In "bab", a* gives an empty match at 0, the "a" from 1 to 2 and an empty one at 3, but none at
  // 2 where the last match ended. The Kelvin sign folds to k and takes three bytes, hence 1 to 4.
  // An invalid pattern and an empty query both give no matches instead of an error.
  const FindCase cases[] = {
      {"plain caseless", "xABxab", "ab", false, false, {{1, 3}, {4, 6}}},
      {"plain exact", "xABxab", "ab", true, false, {{4, 6}}},
      {"regex exact", "xABxab", "ab", true, true, {{4, 6}}},
      {"regex caseless", "xABxab", "ab", false, true, {{1, 3}, {4, 6}}},
      {"no overlap", "aaaa", "aa", true, false, {{0, 2}, {2, 4}}},
      {"empty matches kept", "bab", "a*", true, true, {{0, 0}, {1, 2}, {3, 3}}},
      {"invalid pattern", "(((", "(", true, true, {}},
      {"empty query", "abc", "", false, false, {}},
      {"kelvin sign", "a\xE2\x84\xAA" "b", "k", false, false, {{1, 4}}},
      {"unicode caseless", "\xC3\x89t\xC3\xA9", "\xC3\xA9", false, false, {{0, 2}, {3, 5}}},
      {"unicode regex caseless", "\xC3\x89t\xC3\xA9", "\xC3\xA9", false, true, {{0, 2}, {3, 5}}},
      {"regex dot is a character", "\xC3\xA9", ".", true, true, {{0, 2}}},
      // One byte of a character would be matched and could be replaced.
      {"any byte refused", "\xC3\xA9", "\\C", true, true, {}},
      {"any byte refused caseless", "a\xC3\xA9", "a\\C", false, true, {}},
      {"escaped backslash then C", "x\\Cy", "\\\\C", true, true, {{1, 3}}},
      {"quoted backslash C", "x\\Cy", "\\Q\\C\\E", true, true, {{1, 3}}},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_text_matches(c.text, c.query, c.case_sensitive, c.regex), c.expected);
  }
  EXPECT_FALSE(regex_pattern_valid("(", true));
  EXPECT_TRUE(regex_pattern_valid("a+", false));
  // \C matches a single byte, so it counts as invalid although the regular expression library
  // knows it.
  EXPECT_FALSE(regex_pattern_valid("\\C+", true));
}

TEST(EditorFind, ReplacingWithAnyBytePatternKeepsTheTextValid) {
  EditorState state;
  state.text = "caf\xC3\xA9 \xE2\x82\xAC";
  state.find_query = "\\C";
  state.use_regex = true;
  state.case_sensitive = true;
  state.replace_text = "x";
  state.recompute_matches();
  EXPECT_TRUE(state.matches.empty());
  // With no matches there is nothing to replace, and the call reports false. Replacing single
  // bytes would have torn é and the euro sign apart.
  EXPECT_FALSE(state.replace_all());
  EXPECT_EQ(state.text, "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(EditorFind, SteppingWrapsAndSelectsInCharacters) {
  EditorState state;
  state.text = "\xC3\xA9" "ab ab ab";
  state.find_query = "ab";
  state.case_sensitive = true;
  state.recompute_matches();
  ASSERT_EQ(state.matches.size(), 3u);
  EXPECT_EQ(state.current_match, 0u);
  // The matches start at bytes 2, 5 and 8, but at characters 1, 4 and 7 because é takes two bytes.
  // Forward from the last match wraps to the first, and backward from there returns to the last.
  state.current_match = 2;
  EXPECT_EQ(state.next_match(true), (CharSelection{1, 3}));  // after é: character 1
  EXPECT_EQ(state.current_match, 0u);
  EXPECT_EQ(state.next_match(false), (CharSelection{7, 9}));
  EXPECT_EQ(state.current_match, 2u);
  EditorState none;
  EXPECT_EQ(none.next_match(true), std::nullopt);
}

TEST(EditorFind, EmptyMatchSelectsABareCursor) {
  EditorState state;
  state.text = "bab";
  state.find_query = "a*";
  state.use_regex = true;
  state.case_sensitive = true;
  state.recompute_matches();
  // The stored matches are 0-0, 1-2 and 3-3; stepping on from the second reaches the empty one at
  // the end, where start and end coincide.
  state.current_match = 1;
  EXPECT_EQ(state.next_match(true), (CharSelection{3, 3}));
}

TEST(EditorFind, ReplaceCurrentAndAll) {
  EditorState state;
  state.text = "one two one two";
  state.find_query = "ONE";
  state.replace_text = "1";
  state.recompute_matches();
  // Picks the second "one", at bytes 8 to 11, so the first must stay. The count of 1 afterwards
  // shows that the replacement refreshed the matches without a call from the test.
  state.current_match = 1;
  ASSERT_TRUE(state.replace_current());
  EXPECT_EQ(state.text, "one two 1 two");
  EXPECT_TRUE(state.modified);
  EXPECT_EQ(state.matches.size(), 1u);
  ASSERT_TRUE(state.replace_all());
  EXPECT_EQ(state.text, "1 two 1 two");
  EXPECT_FALSE(state.replace_all());
  state.read_only = true;
  // The new query does have matches, so the refusal comes from the read-only flag and not from an
  // empty list.
  state.find_query = "two";
  state.recompute_matches();
  EXPECT_FALSE(state.replace_all());
  EXPECT_EQ(state.text, "1 two 1 two");
}

// The cursor is a character position, and an empty one means the field is refused.
struct GotoCase {
  std::string text, field;
  std::optional<uint64_t> cursor;
};

TEST(EditorGoToLine, Table) {
  const GotoCase cases[] = {
      {"a\nb\nc", " +3 ", 4},
      {"a\nb\nc", "4", std::nullopt},
      {"a\nb\nc", "0", std::nullopt},
      {"a\nb\nc", "-1", std::nullopt},
      {"a\nb\nc", "3x", std::nullopt},
      {"a\nb\nc", "", std::nullopt},
      {"a\nb\nc", "+", std::nullopt},
      {"a\nb\nc", "18446744073709551616", std::nullopt},
      {"a\nb\n", "3", 4},
      {"", "1", 0},
      {"\xC3\xA9\nx", "\xE2\x80\x83" "2", 2},  // em space trimmed; é is one character
  };
  for (const GotoCase& c : cases) {
    SCOPED_TRACE(c.field);
    EditorState state;
    state.text = c.text;
    state.goto_text = c.field;
    state.goto_open = true;
    EXPECT_EQ(editor_go_to_line(state), c.cursor);
    // The field closes only on success; after a refusal it stays open with its text untouched,
    // ready to be corrected.
    EXPECT_EQ(state.goto_open, !c.cursor.has_value());
    EXPECT_EQ(state.goto_text, c.field);
  }
}

TEST(EditorStatus, LineAndColumn) {
  EXPECT_EQ(count_lines(""), 1u);
  EXPECT_EQ(count_lines("a\n"), 2u);
  const std::string text = "ab\ncd\n\xC3\xA9x";
  EXPECT_EQ(line_column_at(text, 6).line, 3u);
  EXPECT_EQ(line_column_at(text, 6).column, 1u);
  EXPECT_EQ(line_column_at(text, 7).column, 2u);  // after é
  EXPECT_EQ(line_column_at("", 0).line, 1u);
}

// The word-wide counts against a plain walk, on a text long enough for
// their whole-block paths, with characters of every UTF-8 length.
TEST(EditorStatus, LongTextPositionsAgreeWithAPlainWalk) {
  const char* pieces[] = {"a", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "xyz", "\n\n"};
  std::string text;
  std::vector<size_t> starts;  // byte offset of each character
  for (unsigned i = 0; text.size() < 20000; ++i) {
    const std::string_view piece = pieces[(i * 7 + i / 3) % 7];
    for (size_t k = 0; k < piece.size();) {
      starts.push_back(text.size() + k);
      const auto b = static_cast<unsigned char>(piece[k]);
      // The lead byte gives the length: below 80 one byte, below E0 two, below F0 three, otherwise
      // four. This holds only because k moves by whole characters and never lands on a
      // continuation byte.
      k += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    }
    text += piece;
  }
  EXPECT_EQ(count_lines(text), static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  // The check below walks from the start each time, so only each 37th character is tried to keep
  // the test quick.
  for (size_t c = 0; c < starts.size(); c += 37) {
    ASSERT_EQ(byte_offset_of_char(text, c), starts[c]) << c;
    ASSERT_EQ(char_position(text, starts[c]), c) << c;
    uint64_t line = 1, column = 1;
    for (size_t k = 0; k < c; ++k) {
      if (text[starts[k]] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    const LineColumn lc = line_column_at(text, c);
    ASSERT_EQ(lc.line, line) << c;
    ASSERT_EQ(lc.column, column) << c;
  }
  EXPECT_EQ(byte_offset_of_char(text, starts.size()), text.size());
  // A position past the end is clamped to the size of the text.
  EXPECT_EQ(byte_offset_of_char(text, starts.size() + 100), text.size());
}

TEST(EditorSave, ChangedOnDiskRaisesTheConflictThenOverwrites) {
  qmtest::TempDir dir;
  const fs::path file = dir / "doc.txt";
  qmtest::write_file(file, "line\r\n");
  auto opened = open_editor_state({file, "doc.txt", dir.path().string(), std::nullopt});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EditorState state = std::move(*opened);
  EXPECT_EQ(state.text, "line\n");
  EXPECT_FALSE(state.read_only);
  state.text = "edited\n";
  state.modified = true;
  // Another program rewrites the file with the same size and a new time.
  qmtest::write_file(file, "LINE\r\n");
  // The access time is left alone and the modification time set to a fixed old value. The size is
  // 6 bytes before and after, and a quick rewrite might get the same clock reading, so only this
  // makes the change sure to be visible.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto first = save_editor_state(state, false);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, EditorSaveOutcome::Conflict);
  ASSERT_TRUE(state.disk_conflict.has_value());
  EXPECT_EQ(qmtest::read_file(file), "LINE\r\n");
  auto second = save_editor_state(state, true);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, EditorSaveOutcome::Saved);
  // The text in memory has a bare line feed; the CRLF of the opened file returns on saving.
  EXPECT_EQ(qmtest::read_file(file), "edited\r\n");
  EXPECT_FALSE(state.modified);
  EXPECT_FALSE(state.disk_conflict.has_value());
  // The recorded stamp follows the save: a further save needs no overwrite.
  state.text = "again\n";
  EXPECT_EQ(*save_editor_state(state, false), EditorSaveOutcome::Saved);
  EXPECT_EQ(qmtest::read_file(file), "again\r\n");
}

TEST(EditorSave, ReadOnlyAndNoticesAreNeverWritten) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "bin", std::string("\0\0", 2));
  auto bin = open_editor_state({dir / "bin", "bin", "", std::nullopt});
  ASSERT_TRUE(bin.has_value());
  EXPECT_EQ(bin->content, EditorContentKind::Binary);
  // Passing true overrides a conflict on disk, but not the kind of content or the read-only flag.
  EXPECT_EQ(*save_editor_state(*bin, true), EditorSaveOutcome::NotApplicable);
  qmtest::write_file(dir / "a.txt", "x");
  auto ro = open_editor_state({dir / "a.txt", "a.txt", "", std::string("archive")});
  ASSERT_TRUE(ro.has_value());
  EXPECT_TRUE(ro->read_only);
  ro->text = "changed";
  EXPECT_EQ(*save_editor_state(*ro, true), EditorSaveOutcome::NotApplicable);
  EXPECT_EQ(qmtest::read_file(dir / "a.txt"), "x");
  EXPECT_FALSE(open_editor_state({dir / "none", "none", "", std::nullopt}).has_value());
  EXPECT_NE(bin->text_id, ro->text_id);
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

// Case-blind search skips ahead to where a match can start: matches on every
// side of the blocks it skips, in every case, the Kelvin sign, none missed.
TEST(TextFind, CaseBlindMatchesAtEveryOffsetAcrossSkippedBlocks) {
  // The last form starts with the Kelvin sign, so it is five bytes long where the others are
  // three.
  const std::string forms[] = {"key", "KEY", "kEy", "\u212Aey"};
  for (size_t gap = 0; gap < 40; ++gap) {
    std::string text;
    std::vector<TextMatch> expected;
    for (size_t i = 0; i < 12; ++i) {
      for (size_t k = 0; k < gap + i; ++k) text += (k % 5 == 4) ? "\xC3\xA9" : "x";  // accents among the filler
      const std::string& form = forms[i % std::size(forms)];
      // The range is taken before the form is appended, so the current size is its start. For gap
      // 0 the first four are 0-3, 4-7, 9-12 and 15-20. The filler grows by one piece each time,
      // which shifts the matches against any fixed block size.
      expected.emplace_back(text.size(), text.size() + form.size());
      text += form;
    }
    EXPECT_EQ(find_text_matches(text, "KeY", false, false), expected) << "gap " << gap;
  }
}

}  // namespace
}  // namespace quillmoor

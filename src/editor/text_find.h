// Finding in the editor's text and locating lines; positions are byte offsets
// into UTF-8 text unless named character positions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmoor {

using TextMatch = std::pair<uint64_t, uint64_t>;  // [start, end) in bytes

// Every non-overlapping match in text order. A regular expression that does
// not compile gives no matches; case-blind plain search compares full
// Unicode lower-case forms and reports the ranges of the document text.
std::vector<TextMatch> find_text_matches(std::string_view text, std::string_view query, bool case_sensitive,
                                         bool use_regex);

// Whether the pattern compiles (for the find bar's notice).
bool regex_pattern_valid(std::string_view query, bool case_sensitive);

// Characters (Unicode scalar values) before the byte offset.
uint64_t char_position(std::string_view text, uint64_t byte_offset);
// The byte offset of a character position (clamped to the end).
uint64_t byte_offset_of_char(std::string_view text, uint64_t char_pos);

// The byte offset at which the line named by the go-to-line field starts:
// trimmed, an optional "+" and decimal digits, 1-based; none when invalid,
// 0 or past the last line.
std::optional<uint64_t> go_to_line_offset(std::string_view text, std::string_view field);

// One-based line and column of a character position.
struct LineColumn {
  uint64_t line = 1, column = 1;
};
LineColumn line_column_at(std::string_view text, uint64_t char_pos);

// LF count plus one.
uint64_t count_lines(std::string_view text);

// The text with the ranges replaced (ranges sorted and disjoint).
std::string replace_ranges(std::string_view text, const std::vector<TextMatch>& ranges,
                           std::string_view replacement);

}  // namespace quillmoor

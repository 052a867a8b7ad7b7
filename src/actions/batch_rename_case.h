// Unicode pieces of the batch rename: character steps over UTF-8 that may be
// ill-formed, case changes with full mappings, and the case-blind literal
// search. Ill-formed bytes are never changed; they only end words and runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmoor::batch_rename_detail {

// Bytes taken by the character at `pos` (1 for an ill-formed byte), pos < size.
size_t unit_length(std::string_view text, size_t pos);

// The text with every ill-formed byte sequence shown as U+FFFD.
std::string lossy_text(std::string_view text);

// Whole-text upper and lower case, full mapping, root locale (never Turkish
// or Lithuanian rules from the environment).
std::string upper_text(std::string_view text);
std::string lower_text(std::string_view text);

// Each word (a run of alphabetic or numeric characters, with the combining
// marks that follow them) gets its first character in upper case and the rest
// in lower case; everything else is unchanged.
std::string title_text(std::string_view text);

// Every non-overlapping stretch of `text` whose lower-case form equals that of
// `find` is replaced by `replacement`; the rest is copied with its own case.
std::string replace_ignoring_case(std::string_view text, std::string_view find,
                                  std::string_view replacement);

}  // namespace quillmoor::batch_rename_detail

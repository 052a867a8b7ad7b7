/*
 * Changes case and searches without regard to case in UTF-8 text, using ICU and tolerating bytes
 * that are not valid UTF-8. Text is walked by next_char, whose negative result marks ill-formed
 * bytes; callers copy those from the source, except lossy_text, which puts U+FFFD in their place.
 * Whole-text upper and lower case hand entire valid runs to ICU, while title case and the
 * case-blind search map one character at a time. The functions share no state.
 */
#include "actions/batch_rename_case.h"
#include "text/utf8.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

namespace quillmoor::batch_rename_detail {

namespace {

enum class Mapping { Upper, Lower };

// Decodes the character at `pos` and moves past it; negative when ill-formed
// (then `pos` moves past the ill-formed bytes, at least one).
UChar32 next_char(std::string_view text, size_t& pos) {
  // pos must be below text.size(), since U8_NEXT reads the first byte without a bounds check. Four
  // bytes is the longest UTF-8 sequence, so the cap below loses nothing and keeps the int32_t cast
  // in range.
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + pos);
  const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size() - pos, 4));
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(s, i, length, c);
  pos += static_cast<size_t>(i);
  return c;
}


// One character's full mapping on its own, without context.
void append_mapped_char(std::string& out, UChar32 c, Mapping mapping) {
  if (c < 0x80) {
    char ch = static_cast<char>(c);
    if (mapping == Mapping::Upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    if (mapping == Mapping::Lower && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    out += ch;
    return;
  }
  UChar src[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, c);
  UChar dst[16];
  UErrorCode err = U_ZERO_ERROR;
  // The empty locale name means the root locale. One character can become several, as "ß" gives
  // "SS" in upper case, so dst has more room than src.
  const int32_t len = mapping == Mapping::Upper ? u_strToUpper(dst, 16, src, n, "", &err)
                                                : u_strToLower(dst, 16, src, n, "", &err);
  // On failure the character is kept as it was rather than dropped.
  if (U_FAILURE(err) || len > 16) {
    append_utf8(out, c);
    return;
  }
  for (int32_t i = 0; i < len;) {
    UChar32 d = 0;
    U16_NEXT(dst, i, len, d);
    append_utf8(out, d);
  }
}

// ASCII has no context rules and maps byte for byte, so its branch gives the same text without a
// trip through UTF-16.
void map_valid_run(std::string& out, std::string_view run, bool ascii, Mapping mapping) {
  if (ascii) {
    for (char ch : run) append_mapped_char(out, static_cast<unsigned char>(ch), mapping);
    return;
  }
  icu::UnicodeString s =
      icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), static_cast<int32_t>(run.size())));
  if (mapping == Mapping::Upper)
    s.toUpper(icu::Locale::getRoot());
  else
    s.toLower(icu::Locale::getRoot());
  s.toUTF8String(out);
}

// Maps the well-formed runs as whole texts (so context rules such as the
// final sigma apply) and copies ill-formed bytes as they are.
std::string map_text(std::string_view text, Mapping mapping) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    bool ascii = true;
    while (end < text.size()) {
      size_t next = end;
      const UChar32 c = next_char(text, next);
      if (c < 0) break;
      if (c >= 0x80) ascii = false;
      end = next;
    }
    if (end > pos) map_valid_run(out, text.substr(pos, end - pos), ascii, mapping);
    pos = end;
    // The run stopped at ill-formed bytes or at the end of the text. next_char moves at least one
    // byte, so the outer loop advances: "a", byte FF, "b" goes out as a run, a raw byte and a run.
    if (pos < text.size()) {
      size_t next = pos;
      next_char(text, next);
      out.append(text.substr(pos, next - pos));
      pos = next;
    }
  }
  return out;
}

// Apostrophe, hyphen and underscore are not word characters, so title_text turns "don't" into
// "Don'T". Digits are, so "2nd" stays "2nd": the digit takes the place of the first letter.
bool is_word_char(UChar32 c) {
  if (c < 0x80)
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_mark(UChar32 c) {
  const int8_t type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK ||
         type == U_ENCLOSING_MARK;
}

// The comparison key of one character: its own lower-case form, with the
// final sigma folded onto the ordinary one so "ΟΔΟΣ" finds "οδος".
void append_key(std::string& out, UChar32 c) {
  if (c == 0x03C2) c = 0x03C3;
  // Mapped without neighbours, a capital sigma gives the ordinary small one wherever it stands.
  // This is lower case, not full case folding: "ß" does not match "ss".
  append_mapped_char(out, c, Mapping::Lower);
}

}  // namespace

// Not zero while pos is below the size, so NameReplacer::apply can step by it past an empty match.
size_t unit_length(std::string_view text, size_t pos) {
  size_t next = pos;
  next_char(text, next);
  return next - pos;
}

std::string lossy_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t begin = pos;
    if (next_char(text, pos) >= 0)
      out.append(text.substr(begin, pos - begin));
    else
      out.append("\xEF\xBF\xBD");
  }
  return out;
}

std::string upper_text(std::string_view text) { return map_text(text, Mapping::Upper); }
std::string lower_text(std::string_view text) { return map_text(text, Mapping::Lower); }

std::string title_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_word = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t begin = pos;
    const UChar32 c = next_char(text, pos);
    if (c >= 0 && is_word_char(c)) {
      append_mapped_char(out, c, in_word ? Mapping::Lower : Mapping::Upper);
      in_word = true;
    } else if (c >= 0 && in_word && is_mark(c)) {
      // A decomposed accent belongs to its letter: "e" + U+0301 stays one word.
      append_mapped_char(out, c, Mapping::Lower);
    } else {
      // Separators, ill-formed bytes and marks outside a word all land here, and the next word
      // character starts a new word.
      out.append(text.substr(begin, pos - begin));
      in_word = false;
    }
  }
  return out;
}

std::string replace_ignoring_case(std::string_view text, std::string_view find,
                                  std::string_view replacement) {
  std::string key;
  for (size_t pos = 0; pos < find.size();) {
    const size_t begin = pos;
    const UChar32 c = next_char(find, pos);
    if (c >= 0)
      append_key(key, c);
    else
      key.append(find.substr(begin, pos - begin));
  }
  // An empty key would count as matched at once with j still equal to i, and the loop below would
  // not end.
  if (key.empty()) return std::string(text);

  // Each character of the text with the span of its key in `keys`.
  struct Unit {
    size_t pos, len, key_pos, key_len;
  };
  std::vector<Unit> units;
  std::string keys;
  for (size_t pos = 0; pos < text.size();) {
    const size_t begin = pos;
    const size_t key_begin = keys.size();
    const UChar32 c = next_char(text, pos);
    if (c >= 0)
      append_key(keys, c);
    else
      keys.append(text.substr(begin, pos - begin));
    // Positions in text and keys drift apart when a key differs in length from its character: "İ"
    // takes 2 bytes but its key, "i" plus U+0307, takes 3. Hence both spans are stored.
    units.push_back({begin, pos - begin, key_begin, keys.size() - key_begin});
  }

  std::string out;
  out.reserve(text.size());
  const std::string_view all_keys = keys;
  size_t i = 0;
  while (i < units.size()) {
    // Every key is non-empty, so at most one stretch from i can match.
    size_t matched = 0;
    size_t j = i;
    while (j < units.size()) {
      const std::string_view k = all_keys.substr(units[j].key_pos, units[j].key_len);
      // Keys are compared whole, so a match ends on a character boundary of the text: searching
      // "i" does not match "İ", whose key is longer than "i".
      if (key.compare(matched, k.size(), k) != 0 || matched + k.size() > key.size()) break;
      matched += k.size();
      ++j;
      if (matched == key.size()) break;
    }
    if (matched == key.size()) {
      out.append(replacement);
      // Resuming after the match keeps matches from overlapping, and the replacement itself is not
      // searched.
      i = j;
    } else {
      out.append(text.substr(units[i].pos, units[i].len));
      ++i;
    }
  }
  return out;
}

}  // namespace quillmoor::batch_rename_detail

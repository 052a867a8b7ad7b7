#include "text/edit_stand_ins.h"

#include <cstdint>

#include "text/utf8.h"

namespace quillmoor {
namespace {

constexpr uint32_t kFirstStandIn = 0xE000;
constexpr uint32_t kLastStandIn = 0xF8FF;

// Length of the valid UTF-8 sequence at `i`, with its code point; 0 if invalid.
size_t utf8_at(std::string_view s, size_t i, uint32_t& cp) {
  const size_t len = utf8_sequence_length(s, i);
  if (len != 0) cp = static_cast<uint32_t>(decode_utf8_at(s, i));
  return len;
}

// The end of the ASCII run that starts at `i` (ASCII goes across whole).
size_t ascii_run_end(std::string_view s, size_t i) {
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// Copies the ASCII run at `i` whole and moves past it; false when there is none.
bool copy_ascii_run(std::string_view s, size_t& i, std::string& out) {
  const size_t run = ascii_run_end(s, i);
  if (run == i) return false;
  out.append(s.substr(i, run - i));
  i = run;
  return true;
}

bool needs_stand_in(uint32_t cp) { return cp > 0xFFFF || (cp >= kFirstStandIn && cp <= kLastStandIn); }

// Index of `piece` among the originals, added when new; -1 when full.
long stand_in_index(std::string_view piece, TextStandIns* stand_ins, const TextStandIns& known) {
  for (size_t k = 0; k < known.originals.size(); ++k)
    if (known.originals[k] == piece) return static_cast<long>(k);
  // The range holds 6400 code points: with 6399 originals one more still fits, with 6400 the table
  // is full.
  if (!stand_ins || known.originals.size() > kLastStandIn - kFirstStandIn) return -1;
  stand_ins->originals.emplace_back(piece);
  return static_cast<long>(stand_ins->originals.size() - 1);
}

}  // namespace

std::string to_edit_text(std::string_view text, TextStandIns& stand_ins) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (copy_ascii_run(text, i, out)) continue;
    uint32_t cp = 0;
    size_t len = utf8_at(text, i, cp);
    if (len != 0 && !needs_stand_in(cp)) {
      out.append(text.substr(i, len));
      i += len;
      continue;
    }
    // Invalid input goes byte by byte: FF FE in a fresh table becomes U+E000 and U+E001, and each
    // byte can be restored or deleted separately.
    const size_t piece_len = len == 0 ? 1 : len;
    const long index = stand_in_index(text.substr(i, piece_len), &stand_ins, stand_ins);
    // With the table full the piece becomes U+FFFD, which from_edit_text cannot turn back;
    // edit_text_fits tells this beforehand.
    append_utf8(out, index < 0 ? char32_t(0xFFFD) : char32_t(kFirstStandIn + static_cast<uint32_t>(index)));
    i += piece_len;
  }
  return out;
}

std::string from_edit_text(std::string_view edited, const TextStandIns& stand_ins) {
  std::string out;
  out.reserve(edited.size());
  for (size_t i = 0; i < edited.size();) {
    if (copy_ascii_run(edited, i, out)) continue;
    uint32_t cp = 0;
    size_t len = utf8_at(edited, i, cp);
    if (len == 0) {
      out += edited[i++];
      continue;
    }
    // A private-use character with no entry in the table is kept as typed.
    if (const std::string* original = stand_in_original(cp, stand_ins))
      out += *original;
    else
      out.append(edited.substr(i, len));
    i += len;
  }
  return out;
}

bool edit_text_fits(std::string_view text, const TextStandIns& stand_ins) {
  // Works on a copy, so asking adds nothing to the caller's table, while entries already there
  // still count against the limit.
  TextStandIns probe = stand_ins;
  for (size_t i = 0; i < text.size();) {
    if (const size_t run = ascii_run_end(text, i); run > i) {
      i = run;
      continue;
    }
    uint32_t cp = 0;
    size_t len = utf8_at(text, i, cp);
    if (len != 0 && !needs_stand_in(cp)) {
      i += len;
      continue;
    }
    const size_t piece_len = len == 0 ? 1 : len;
    if (stand_in_index(text.substr(i, piece_len), &probe, probe) < 0) return false;
    i += piece_len;
  }
  return true;
}

const std::string* stand_in_original(char32_t cp, const TextStandIns& stand_ins) {
  if (cp < kFirstStandIn || cp > kLastStandIn || cp - kFirstStandIn >= stand_ins.originals.size()) return nullptr;
  return &stand_ins.originals[cp - kFirstStandIn];
}

}  // namespace quillmoor

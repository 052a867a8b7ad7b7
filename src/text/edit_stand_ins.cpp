#include "text/edit_stand_ins.h"

#include <cstdint>

namespace quillmoor {
namespace {

constexpr uint32_t kFirstStandIn = 0xE000;
constexpr uint32_t kLastStandIn = 0xF8FF;

// Length of the valid UTF-8 sequence at `i`, with its code point; 0 if invalid.
size_t utf8_at(std::string_view s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t len = 0;
  uint32_t min = 0;
  if (c < 0x80) { cp = c; return 1; }
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool needs_stand_in(uint32_t cp) { return cp > 0xFFFF || (cp >= kFirstStandIn && cp <= kLastStandIn); }

// Index of `piece` among the originals, added when new; -1 when full.
long stand_in_index(std::string_view piece, TextStandIns* stand_ins, const TextStandIns& known) {
  for (size_t k = 0; k < known.originals.size(); ++k)
    if (known.originals[k] == piece) return static_cast<long>(k);
  if (!stand_ins || known.originals.size() > kLastStandIn - kFirstStandIn) return -1;
  stand_ins->originals.emplace_back(piece);
  return static_cast<long>(stand_ins->originals.size() - 1);
}

}  // namespace

std::string to_edit_text(std::string_view text, TextStandIns& stand_ins) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {  // ASCII runs go across whole
      size_t run = i + 1;
      while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
      out.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    uint32_t cp = 0;
    size_t len = utf8_at(text, i, cp);
    if (len != 0 && !needs_stand_in(cp)) {
      out.append(text.substr(i, len));
      i += len;
      continue;
    }
    const size_t piece_len = len == 0 ? 1 : len;
    const long index = stand_in_index(text.substr(i, piece_len), &stand_ins, stand_ins);
    append_utf8(out, index < 0 ? 0xFFFD : kFirstStandIn + static_cast<uint32_t>(index));
    i += piece_len;
  }
  return out;
}

std::string from_edit_text(std::string_view edited, const TextStandIns& stand_ins) {
  std::string out;
  out.reserve(edited.size());
  for (size_t i = 0; i < edited.size();) {
    if (static_cast<unsigned char>(edited[i]) < 0x80) {
      size_t run = i + 1;
      while (run < edited.size() && static_cast<unsigned char>(edited[run]) < 0x80) ++run;
      out.append(edited.substr(i, run - i));
      i = run;
      continue;
    }
    uint32_t cp = 0;
    size_t len = utf8_at(edited, i, cp);
    if (len == 0) {
      out += edited[i++];
      continue;
    }
    if (cp >= kFirstStandIn && cp <= kLastStandIn && cp - kFirstStandIn < stand_ins.originals.size())
      out += stand_ins.originals[cp - kFirstStandIn];
    else
      out.append(edited.substr(i, len));
    i += len;
  }
  return out;
}

bool edit_text_fits(std::string_view text, const TextStandIns& stand_ins) {
  TextStandIns probe = stand_ins;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {  // ASCII runs go across whole
      size_t run = i + 1;
      while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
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

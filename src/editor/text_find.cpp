#include "editor/text_find.h"

#include <cstring>

#include <re2/re2.h>

#include <algorithm>
#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <charconv>

#include "text/text_lower.h"
#include "text/utf8.h"
#include "text/trim.h"

namespace quillmoor {

namespace {

constexpr uint64_t kLowBits = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

uint64_t load_word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The 8-byte loops below run over whole documents on every frame. Each
// word gives 0 or 1 per byte lane; lanes are summed for up to 255 words and
// then added across (the multiply folds the eight lanes into the top byte).
template <class Lanes>
uint64_t count_lanes(std::string_view text, Lanes lanes, bool (*tail)(uint8_t)) {
  uint64_t count = 0;
  size_t i = 0;
  while (i + 8 <= text.size()) {
    uint64_t acc = 0;
    for (int k = 0; k < 255 && i + 8 <= text.size(); ++k, i += 8) acc += lanes(load_word(text.data() + i));
    count += (acc & 0x00FF00FF00FF00FFull) * 0x0001000100010001ull >> 48;
    count += ((acc >> 8) & 0x00FF00FF00FF00FFull) * 0x0001000100010001ull >> 48;
  }
  for (; i < text.size(); ++i) count += tail(static_cast<uint8_t>(text[i]));
  return count;
}

uint64_t count_byte(std::string_view text, char byte) {
  if (byte != '\n') return static_cast<uint64_t>(std::count(text.begin(), text.end(), byte));
  constexpr uint64_t pattern = kLowBits * '\n';
  return count_lanes(
      text,
      [](uint64_t w) {
        const uint64_t x = w ^ pattern;  // 0 where the byte matches
        const uint64_t nonzero = (((x & ~kHighBits) + ~kHighBits) | x) & kHighBits;
        return (nonzero >> 7) ^ kLowBits;
      },
      [](uint8_t b) { return b == '\n'; });
}

// Bytes 10xxxxxx: the ones that start no character.
uint64_t count_continuation_bytes(std::string_view text) {
  return count_lanes(
      text, [](uint64_t w) { return (w & ~(w << 1) & kHighBits) >> 7; },
      [](uint8_t b) { return (b & 0xC0) == 0x80; });
}

size_t utf8_step(std::string_view text, size_t pos) {
  const size_t n = utf8_sequence_length(text, pos);
  return n == 0 ? 1 : n;
}

// RE2's \C matches one byte, so a match could start or end inside a
// character and a replacement would leave bytes that are not UTF-8. Such a
// pattern counts as one that does not compile. Text between \Q and \E is
// literal.
bool matches_single_bytes(std::string_view pattern) {
  for (size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] != '\\') continue;
    const char escaped = pattern[i + 1];
    if (escaped == 'C') return true;
    if (escaped == 'Q') {
      const size_t quote_end = pattern.find("\\E", i + 2);
      if (quote_end == std::string_view::npos) return false;
      i = quote_end;
    }
    ++i;  // the escaped character
  }
  return false;
}

std::unique_ptr<RE2> compile(std::string_view query, bool case_sensitive) {
  if (matches_single_bytes(query)) return nullptr;
  RE2::Options options;
  options.set_log_errors(false);
  std::string pattern = case_sensitive ? std::string(query) : "(?i)" + std::string(query);
  auto re = std::make_unique<RE2>(pattern, options);
  if (!re->ok()) return nullptr;
  return re;
}

std::vector<TextMatch> regex_matches(std::string_view text, const RE2& re) {
  std::vector<TextMatch> out;
  if (text.data() == nullptr) text = "";
  const re2::StringPiece subject(text.data(), text.size());
  re2::StringPiece group;
  size_t search = 0;
  size_t last_end = std::string_view::npos;
  while (search <= text.size()) {
    if (!re.Match(subject, search, text.size(), RE2::UNANCHORED, &group, 1)) break;
    const size_t begin = static_cast<size_t>(group.data() - text.data());
    const size_t end = begin + group.size();
    if (begin == end && begin == last_end) {
      // No empty match right where the previous match ended.
      if (begin >= text.size()) break;
      search = begin + utf8_step(text, begin);
      continue;
    }
    out.emplace_back(begin, end);
    last_end = end;
    if (begin == end) {
      if (end >= text.size()) break;
      search = end + utf8_step(text, end);
    } else {
      search = end;
    }
  }
  return out;
}

// The lower-case form of one character, appended.
void append_lower(std::u32string& out, char32_t cp) {
  char32_t mapped[2];
  const size_t n = lower_code_point(cp, mapped);
  out.append(mapped, n);
}

// Lead bytes of the characters above ASCII whose lower-case form starts
// with an ASCII character (U+0130 and the Kelvin sign): the only ones at
// which a key starting with ASCII can match, besides that letter's two cases.
const std::array<bool, 256>& leads_lowering_to_ascii() {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> t{};
    char32_t mapped[2];
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      if (lower_code_point(cp, mapped) == 0 || mapped[0] >= 0x80) continue;
      std::string bytes;
      append_utf8(bytes, cp);
      t[static_cast<unsigned char>(bytes[0])] = true;
    }
    return t;
  }();
  return table;
}

// The bytes set in `leads`, when there are few enough to look for each.
std::vector<unsigned char> few_leads(const std::array<bool, 256>& leads) {
  std::vector<unsigned char> out;
  for (int b = 0; b < 256; ++b)
    if (leads[static_cast<size_t>(b)]) out.push_back(static_cast<unsigned char>(b));
  if (out.size() > 4) out.clear();
  return out;
}

// The next offset from `at` where a match of a key starting with the ASCII
// character `first` may start; blocks without any are skipped.
size_t next_candidate(std::string_view text, size_t at, char32_t first, const std::array<bool, 256>& leads) {
  const unsigned char lower = static_cast<unsigned char>(first);
  const unsigned char upper = (lower >= 'a' && lower <= 'z') ? static_cast<unsigned char>(lower - 32) : lower;
#ifdef __SSE2__
  static const std::vector<unsigned char> lead_bytes = few_leads(leads);  // the same table every call
  {
    // Sixteen bytes at a time: the letter's two cases and the few lead bytes.
    const __m128i lo = _mm_set1_epi8(static_cast<char>(lower)), up = _mm_set1_epi8(static_cast<char>(upper));
    __m128i extra[4];
    const size_t n_extra = lead_bytes.size();
    for (size_t k = 0; k < n_extra; ++k) extra[k] = _mm_set1_epi8(static_cast<char>(lead_bytes[k]));
    const __m128i high = _mm_set1_epi8(static_cast<char>(0x80));
    while (at + 16 <= text.size()) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, lo), _mm_cmpeq_epi8(v, up));
      if (n_extra == 0)
        hit = _mm_or_si128(hit, _mm_and_si128(v, high));  // too many leads: every byte above ASCII
      for (size_t k = 0; k < n_extra; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, extra[k]));
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) {
        const size_t i = at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == lower || b == upper || leads[b]) return i;
        at = i + 1;
        continue;
      }
      at += 16;
    }
  }
#endif
  auto lanes_equal = [](uint64_t w, unsigned char b) {
    const uint64_t x = w ^ (kLowBits * b);
    return ~((((x & ~kHighBits) + ~kHighBits) | x) & kHighBits) & kHighBits;
  };
  auto candidate = [&](size_t i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    return b == lower || b == upper || leads[b];
  };
  while (at + 8 <= text.size()) {
    const uint64_t w = load_word(text.data() + at);
    if ((lanes_equal(w, lower) | lanes_equal(w, upper) | (w & kHighBits)) != 0)
      for (size_t i = at; i < at + 8; ++i)
        if (candidate(i)) return i;
    at += 8;
  }
  for (; at < text.size(); ++at)
    if (candidate(at)) return at;
  return text.size();
}

std::vector<TextMatch> caseless_matches(std::string_view text, std::string_view query) {
  std::u32string key;
  for (size_t i = 0; i < query.size();) append_lower(key, decode_utf8_at(query, i));
  std::vector<TextMatch> out;
  if (key.empty()) return out;
  const std::array<bool, 256>* leads = key[0] < 0x80 ? &leads_lowering_to_ascii() : nullptr;
  std::u32string lowered;
  size_t start = 0;
  while (start < text.size()) {
    if (leads) {
      start = next_candidate(text, start, key[0], *leads);
      if (start >= text.size()) break;
    }
    // Walk characters from `start` while their lower-case forms follow the key.
    size_t pos = start;
    size_t matched = 0;
    bool ok = true;
    while (matched < key.size()) {
      if (pos >= text.size()) {
        ok = false;
        break;
      }
      lowered.clear();
      append_lower(lowered, decode_utf8_at(text, pos));
      if (matched + lowered.size() > key.size() ||
          key.compare(matched, lowered.size(), lowered) != 0) {
        ok = false;
        break;
      }
      matched += lowered.size();
    }
    if (ok) {
      out.emplace_back(start, pos);
      start = pos;
    } else {
      start += utf8_step(text, start);
    }
  }
  return out;
}

std::vector<TextMatch> exact_matches(std::string_view text, std::string_view query) {
  std::vector<TextMatch> out;
  for (size_t pos = text.find(query); pos != std::string_view::npos; pos = text.find(query, pos)) {
    out.emplace_back(pos, pos + query.size());
    pos += query.size();
  }
  return out;
}

}  // namespace

std::vector<TextMatch> find_text_matches(std::string_view text, std::string_view query, bool case_sensitive,
                                         bool use_regex) {
  if (query.empty()) return {};
  if (use_regex) {
    const auto re = compile(query, case_sensitive);
    if (!re) return {};
    return regex_matches(text, *re);
  }
  return case_sensitive ? exact_matches(text, query) : caseless_matches(text, query);
}

bool regex_pattern_valid(std::string_view query, bool case_sensitive) {
  return compile(query, case_sensitive) != nullptr;
}

uint64_t char_position(std::string_view text, uint64_t byte_offset) {
  const size_t end = std::min<size_t>(byte_offset, text.size());
  return end - count_continuation_bytes(text.substr(0, end));
}

uint64_t byte_offset_of_char(std::string_view text, uint64_t char_pos) {
  // Whole blocks first: a block holds its size less its continuation bytes
  // in characters.
  constexpr size_t kBlock = 2048;
  size_t i = 0;
  uint64_t n = 0;
  while (i + kBlock <= text.size()) {
    const uint64_t starts = kBlock - count_continuation_bytes(text.substr(i, kBlock));
    if (n + starts > char_pos) break;
    n += starts;
    i += kBlock;
  }
  // A character starts at every byte that is not a continuation byte.
  for (; i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) continue;
    if (n == char_pos) return i;
    ++n;
  }
  return text.size();
}

std::optional<uint64_t> go_to_line_offset(std::string_view text, std::string_view field) {
  std::string_view digits = trim_white_space(field);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t line = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || line == 0) return std::nullopt;
  uint64_t offset = 0;
  for (uint64_t seen = 1; seen < line; ++seen) {
    const size_t lf = text.find('\n', offset);
    if (lf == std::string_view::npos) return std::nullopt;
    offset = lf + 1;
  }
  return offset;
}

LineColumn line_column_at(std::string_view text, uint64_t char_pos) {
  const std::string_view before = text.substr(0, byte_offset_of_char(text, char_pos));
  LineColumn lc;
  lc.line = count_byte(before, '\n') + 1;
  const size_t last_break = before.rfind('\n');
  const std::string_view line = last_break == std::string_view::npos ? before : before.substr(last_break + 1);
  lc.column = line.size() - count_continuation_bytes(line) + 1;
  return lc;
}

uint64_t count_lines(std::string_view text) { return count_byte(text, '\n') + 1; }

std::string replace_ranges(std::string_view text, const std::vector<TextMatch>& ranges,
                           std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (const auto& [start, end] : ranges) {
    if (start < copied || end > text.size()) continue;
    out.append(text.substr(copied, start - copied));
    out.append(replacement);
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace quillmoor

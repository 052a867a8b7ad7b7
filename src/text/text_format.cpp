/*
 * Turns byte counts and names into short texts for drawing and messages. shown_name first composes
 * accents, then swaps control characters for visible symbols; one_line_text leaves accents alone
 * and overwrites control characters in place. Neither fails on broken UTF-8, whose bytes from 0x80
 * up pass through.
 */
#include "text/text_format.h"

#include <algorithm>

#include "text/utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cmath>
#include <fmt/format.h>

namespace quillmoor {

std::string format_size(uint64_t bytes) {
  static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // The unit bound keeps the index inside the table. The largest uint64_t stops at EB: it becomes
  // 2^64 as a double and prints "16 EB".
  while (value >= 1024.0 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    ++unit;
  }
  // Dividing by 1024 loses no digits in a double, so 1025 stays above 1 and prints "1.00 kB", not
  // "1 kB".
  if (value == std::floor(value)) return fmt::format("{:.0f} {}", value, units[unit]);
  return fmt::format("{:.2f} {}", value, units[unit]);
}

namespace {

// Letters followed by combining accents, composed where Unicode has one
// character for both: the drawing has no shaping to place a mark over its
// letter. Names that are not valid UTF-8 stay as they are.
std::string composed(std::string_view name) {
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(name);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(name);
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  // fromUTF8 puts U+FFFD in place of broken bytes. Finding one when the name itself holds no
  // encoded U+FFFD means the conversion lost something, so the raw bytes are returned.
  if (text.indexOf(char16_t(0xFFFD)) >= 0 && name.find("\xEF\xBF\xBD") == std::string_view::npos)
    return std::string(name);  // invalid UTF-8
  if (nfc->isNormalized(text, status) || U_FAILURE(status)) return std::string(name);
  status = U_ZERO_ERROR;
  const icu::UnicodeString normal = nfc->normalize(text, status);
  if (U_FAILURE(status)) return std::string(name);
  std::string out;
  normal.toUTF8String(out);
  return out;
}

}  // namespace

std::string one_line_text(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

std::string shown_name(std::string_view raw) {
  const std::string text = composed(raw);
  const std::string_view name = text;
  auto is_control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
  if (std::none_of(name.begin(), name.end(), [&](char c) { return is_control(static_cast<unsigned char>(c)); }))
    return text;
  std::string out;
  // A symbol takes three bytes where the control took one, so 8 spare bytes cover four of them.
  out.reserve(name.size() + 8);
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // Going byte by byte cannot split a character, since all bytes of a multi-byte sequence are
    // 0x80 or above. A tab (0x09) becomes U+2409; DEL lies outside the 0x2400 + c run and has its
    // own symbol.
    if (!is_control(c)) out.push_back(ch);
    else append_utf8(out, c == 0x7F ? char32_t(0x2421) : char32_t(0x2400 + c));
  }
  return out;
}

}  // namespace quillmoor

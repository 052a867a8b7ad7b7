/*
 * Converts file bytes to UTF-8 text with LF breaks, and back. decode_text_bytes settles the
 * encoding by byte-order mark, then the binary check, then UTF-8 validity, with Windows-1252 as
 * the fallback; normalize_line_endings then records the break style. encode_text_for_save applies
 * that record in reverse, restoring breaks while the text is still UTF-8 and encoding last. Mixed
 * breaks and unpaired UTF-16 surrogates do not survive the round trip.
 */
#include "editor/text_codec.h"

#include <cstring>

#include <algorithm>

#include "text/lang.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

// Windows-1252 characters of the bytes 80 to 9F (the C1 values map to themselves).
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr size_t kBinaryWindow = 65536;

void append_unit(std::string& out, uint16_t unit, bool big_endian) {
  const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
  if (big_endian) {
    out += hi;
    out += lo;
  } else {
    out += lo;
    out += hi;
  }
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const size_t units = bytes.size() / 2;
  auto unit_at = [&](size_t i) -> uint16_t {
    const auto a = static_cast<uint8_t>(bytes[2 * i]), b = static_cast<uint8_t>(bytes[2 * i + 1]);
    return big_endian ? static_cast<uint16_t>(a << 8 | b) : static_cast<uint16_t>(b << 8 | a);
  };
  for (size_t i = 0; i < units; ++i) {
    const uint16_t u = unit_at(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const uint16_t low = unit_at(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // U+1F600.
        append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // UTF-8 cannot represent a lone surrogate, so it becomes U+FFFD. Only this unit is consumed,
    // and the one after it is decoded on its own.
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(u));
  }
  // An odd last byte is half a unit and shows as one replacement character.
  if (bytes.size() % 2 != 0) append_utf8(out, 0xFFFD);
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  // decode_utf8_at advances i itself, hence the loop without an increment.
  for (size_t i = 0; i < bytes.size();) append_utf8(out, decode_utf8_at(bytes, i));
  return out;
}

}  // namespace

const char* text_encoding_label(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Utf8Bom: return tr("UTF-8 with BOM", "UTF-8 avec BOM");
    case TextEncoding::Utf16Le: return "UTF-16 LE";
    case TextEncoding::Utf16Be: return "UTF-16 BE";
    case TextEncoding::Windows1252: return "Windows-1252";
  }
  return "UTF-8";
}

const char* line_ending_label(LineEnding ending) {
  switch (ending) {
    case LineEnding::CrLf: return "CRLF";
    case LineEnding::Lf: return "LF";
    case LineEnding::Cr: return "CR";
  }
  return "LF";
}

bool looks_binary(std::string_view bytes) {
  const std::string_view window = bytes.substr(0, kBinaryWindow);
  // An empty file counts as text.
  if (window.empty()) return false;
  size_t controls = 0;
  for (const char ch : window) {
    const auto b = static_cast<uint8_t>(ch);
    if (b == 0) return true;
    // The limit is strict: in 100 bytes, two such controls give 2 * 50 = 100 and still pass as
    // text, while three make the data binary.
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') ++controls;
  }
  // count / length > 0.02, in integers.
  return controls * 50 > window.size();
}

bool decode_text_bytes(std::string&& owned, DecodedText& out) {
  // A view into owned, so it must not be read once owned has been moved from.
  const std::string_view bytes = owned;
  std::string text;
  TextEncoding encoding;
  // Marks are tested before looks_binary because ASCII text in UTF-16 has a 00 in every second
  // byte and would be rejected.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = lossy_utf8(bytes.substr(3));
    encoding = TextEncoding::Utf8Bom;
  } else if (bytes.starts_with("\xFF\xFE")) {
    text = decode_utf16(bytes.substr(2), false);
    encoding = TextEncoding::Utf16Le;
  } else if (bytes.starts_with("\xFE\xFF")) {
    text = decode_utf16(bytes.substr(2), true);
    encoding = TextEncoding::Utf16Be;
  } else if (looks_binary(bytes)) {
    return false;
  } else if (is_valid_utf8(bytes)) {
    text = std::move(owned);
    encoding = TextEncoding::Utf8;
  } else {
    // Each byte value has a character in this encoding, so the fallback cannot fail.
    text = decode_windows1252(bytes);
    encoding = TextEncoding::Windows1252;
  }
  out = normalize_line_endings(std::move(text), encoding);
  return true;
}

// The temporary string selects the rvalue overload, so this does not call itself.
bool decode_text_bytes(std::string_view bytes, DecodedText& out) { return decode_text_bytes(std::string(bytes), out); }

DecodedText normalize_line_endings(std::string text, TextEncoding encoding) {
  size_t crlf = 0, cr = 0, lf = 0;
  std::string converted;
  // Text without a CR is counted only, then moved through without building a second string.
  const bool has_cr = std::memchr(text.data(), '\r', text.size()) != nullptr;
  if (has_cr) converted.reserve(text.size());
  // Runs without CR are counted and copied whole; only breaks are looked at.
  for (size_t i = 0; i < text.size();) {
    const char* at = static_cast<const char*>(std::memchr(text.data() + i, '\r', text.size() - i));
    const size_t run_end = at ? static_cast<size_t>(at - text.data()) : text.size();
    const std::string_view run(text.data() + i, run_end - i);
    lf += static_cast<size_t>(std::count(run.begin(), run.end(), '\n'));
    if (has_cr) converted.append(run);
    if (!at) break;
    // Skipping both bytes keeps the LF of a pair out of the lf count. "a\r\nb\rc\n" yields one
    // break of each kind and the text "a\nb\nc\n".
    if (run_end + 1 < text.size() && text[run_end + 1] == '\n') {
      ++crlf;
      i = run_end + 2;
    } else {
      ++cr;
      i = run_end + 1;
    }
    converted += '\n';
  }
  DecodedText out;
  out.encoding = encoding;
  // Has to look at text before the move at the end of the function.
  out.ends_with_newline = !text.empty() && (text.back() == '\n' || text.back() == '\r');
  out.mixed = (crlf != 0) + (cr != 0) + (lf != 0) > 1;
  // Text without breaks needs its own case, as the next test would hold with all counts at zero
  // and choose CR. Ties favour CR, then LF: two CRLF and two LF give LF.
  if (crlf + cr + lf == 0)
    out.line_ending = LineEnding::Lf;
  else if (cr >= std::max(lf, crlf))
    out.line_ending = LineEnding::Cr;
  else if (crlf <= lf)
    out.line_ending = LineEnding::Lf;
  else
    out.line_ending = LineEnding::CrLf;
  out.text = has_cr ? std::move(converted) : std::move(text);
  return out;
}

std::string encode_text_for_save(std::string_view text, const DecodedText& form) {
  std::string lines;
  const std::string_view brk = form.line_ending == LineEnding::CrLf ? "\r\n"
                               : form.line_ending == LineEnding::Cr ? "\r"
                                                                    : "\n";
  if (form.line_ending == LineEnding::Lf) {
    lines = text;
  } else {
    lines.reserve(text.size() + text.size() / 16);
    for (const char ch : text) {
      if (ch == '\n')
        lines += brk;
      else
        lines += ch;
    }
  }
  // A document loaded without a final break loses one trailing break on saving: "a\n" is written
  // as "a", and "a\n\n" keeps one. The reverse does not happen; a final break the user deleted is
  // not put back. This must precede encoding, since brk is compared as UTF-8 bytes.
  if (!form.ends_with_newline && lines.ends_with(brk)) lines.resize(lines.size() - brk.size());
  switch (form.encoding) {
    case TextEncoding::Utf8: return lines;
    case TextEncoding::Utf8Bom: return "\xEF\xBB\xBF" + lines;
    case TextEncoding::Utf16Le: return encode_utf16_bom(lines, false);
    case TextEncoding::Utf16Be: return encode_utf16_bom(lines, true);
    case TextEncoding::Windows1252: return encode_windows1252(lines);
  }
  return lines;
}

std::string encode_utf16_bom(std::string_view text, bool big_endian) {
  std::string out;
  // An upper bound: UTF-8 sequences of one to three bytes become one two-byte unit, and four bytes
  // become two units.
  out.reserve(2 + text.size() * 2);
  append_unit(out, 0xFEFF, big_endian);
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = decode_utf8_at(text, i);
    if (cp >= 0x10000) {
      // Splits the 20-bit remainder in two: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D
      // and lower bits 0x200 give DE00.
      const char32_t v = cp - 0x10000;
      append_unit(out, static_cast<uint16_t>(0xD800 + (v >> 10)), big_endian);
      append_unit(out, static_cast<uint16_t>(0xDC00 + (v & 0x3FF)), big_endian);
    } else {
      append_unit(out, static_cast<uint16_t>(cp), big_endian);
    }
  }
  return out;
}

// Only 80 to 9F need the table; byte 80 becomes U+20AC, whereas A0 to FF equal their code points.
std::string decode_windows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x80)
      out += ch;
    else if (b < 0xA0)
      append_utf8(out, kHigh1252[b - 0x80]);
    else
      append_utf8(out, b);
  }
  return out;
}

std::string encode_windows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = decode_utf8_at(text, i);
    // U+0080 to U+009F are excluded because those byte values mostly mean other characters. U+0081
    // is found in the table, but U+0080 is not and is written as "&#128;".
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    const auto* hit = std::find(std::begin(kHigh1252), std::end(kHigh1252), static_cast<char16_t>(cp));
    // The cast above drops the high bits, so U+120AC would match the entry 0x20AC without the
    // range test.
    if (cp <= 0xFFFF && hit != std::end(kHigh1252)) {
      out += static_cast<char>(0x80 + (hit - std::begin(kHigh1252)));
      continue;
    }
    // decode_windows1252 does not turn these references back, so after a reload they appear as
    // literal text.
    out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
  }
  return out;
}

}  // namespace quillmoor

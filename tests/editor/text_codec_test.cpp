// Decoding file bytes into editor text and encoding it back: byte-order
// marks, the binary test, the Windows-1252 fallback and line endings.
#include <gtest/gtest.h>

#include "editor/text_codec.h"

namespace quillmoor {
namespace {

// Checks the text codec with tables of literal bytes, in both directions. Decoding rows pin the
// text, encoding, line ending and final-newline flag obtained from raw bytes; encoding rows build
// a DecodedText by hand as the save settings and compare the bytes produced. The last tests join
// the two halves, so what decoding records must be enough for encoding to rebuild the same file.
struct DecodeCase {
  const char* name;
  std::string bytes;
  // False means the bytes count as binary; the columns after it are then fillers that the loop
  // skips.
  bool text;
  // Holds neither a byte-order mark nor a carriage return: each break is a plain \n here, and the
  // original style is kept in `ending`.
  std::string decoded;
  TextEncoding encoding;
  LineEnding ending;
  bool mixed;
  bool ends_with_newline;
};

std::string repeated_codec(char c, size_t n) { return std::string(n, c); }

TEST(TextDecoding, Table) {
  using E = TextEncoding;
  using L = LineEnding;
  // Two control bytes in 100 still pass as text; the next string has three in 100 and is binary,
  // so the pair fixes the limit from both sides.
  std::string two_controls = repeated_codec('a', 98) + "\x01\x01";
  std::string three_controls = repeated_codec('a', 97) + "\x01\x01\x01";
  // The NUL is at offset 65536, just past the first 64 KiB, and is kept as text. In early_nul it
  // is at offset 65535, the last byte inside, and makes the input binary.
  std::string late_nul = repeated_codec('a', 65536) + std::string(1, '\0');
  std::string early_nul = repeated_codec('a', 65535) + std::string(1, '\0');
  // The explicit length is needed because the literal holds NULs: without it the string would end
  // after "h".
  const std::string utf16le_body = std::string("h\0i\0\n\0", 6);
  // Literals are split where a letter such as "a" or "b" follows a hex escape, which would
  // otherwise absorb it as another digit. In the surrogate row, D83D DE00 gives 0x10000 + (0x3D <<
  // 10) + 0x200 = U+1F600.
  const DecodeCase cases[] = {
      {"empty", "", true, "", E::Utf8, L::Lf, false, false},
      {"plain utf8", "caf\xC3\xA9\n", true, "caf\xC3\xA9\n", E::Utf8, L::Lf, false, true},
      {"utf8 bom", "\xEF\xBB\xBFx\r\ny\r\n", true, "x\ny\n", E::Utf8Bom, L::CrLf, false, true},
      {"utf8 bom invalid bytes", "\xEF\xBB\xBF" "a\xFF" "b", true, "a\xEF\xBF\xBD" "b", E::Utf8Bom, L::Lf, false,
       false},
      {"utf16 le", "\xFF\xFE" + utf16le_body, true, "hi\n", E::Utf16Le, L::Lf, false, true},
      {"utf16 be crlf", std::string("\xFE\xFF\0a\0\r\0\n\0b", 10), true, "a\nb", E::Utf16Be, L::CrLf, false, false},
      {"utf16 le surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), true, "\xF0\x9F\x98\x80", E::Utf16Le,
       L::Lf, false, false},
      {"utf16 le lone surrogate and odd byte", std::string("\xFF\xFE\x3D\xD8" "A\0" "B", 7), true,
       "\xEF\xBF\xBD" "A\xEF\xBF\xBD", E::Utf16Le, L::Lf, false, false},
      {"utf16 without mark is binary", utf16le_body, false, "", E::Utf8, L::Lf, false, false},
      {"windows-1252 fallback", "H\x80", true, "H\xE2\x82\xAC", E::Windows1252, L::Lf, false, false},
      {"windows-1252 c1 byte", "\x81\xE9", true, "\xC2\x81\xC3\xA9", E::Windows1252, L::Lf, false, false},
      {"tie lf crlf goes to lf", "a\r\nb\n", true, "a\nb\n", E::Utf8, L::Lf, true, true},
      {"cr beats lf on a tie", "a\rb\n", true, "a\nb\n", E::Utf8, L::Cr, true, true},
      {"crlf majority", "a\r\nb\r\nc\n", true, "a\nb\nc\n", E::Utf8, L::CrLf, true, true},
      {"last byte cr", "a\r", true, "a\n", E::Utf8, L::Cr, false, true},
      {"two controls in 100 bytes", two_controls, true, two_controls, E::Utf8, L::Lf, false, false},
      {"three controls in 100 bytes", three_controls, false, "", E::Utf8, L::Lf, false, false},
      {"nul inside the window", early_nul, false, "", E::Utf8, L::Lf, false, false},
      {"nul past the window", late_nul, true, late_nul, E::Utf8, L::Lf, false, false},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedText out;
    // An assertion, not an expectation: after a wrong verdict the fields below would mean nothing,
    // so the test ends there.
    ASSERT_EQ(decode_text_bytes(c.bytes, out), c.text);
    if (!c.text) continue;
    EXPECT_EQ(out.text, c.decoded);
    EXPECT_EQ(out.encoding, c.encoding);
    EXPECT_EQ(out.line_ending, c.ending);
    EXPECT_EQ(out.mixed, c.mixed);
    EXPECT_EQ(out.ends_with_newline, c.ends_with_newline);
  }
}

struct EncodeCase {
  const char* name;
  std::string text;
  TextEncoding encoding;
  LineEnding ending;
  // False removes one final \n from the text before saving; true adds none when the text lacks it.
  bool ends_with_newline;
  std::string bytes;
};

TEST(TextEncodingForSave, Table) {
  using E = TextEncoding;
  using L = LineEnding;
  // A character outside Windows-1252 becomes a decimal reference: C4 80 is (4 << 6) | 0 = 256,
  // hence "&#256;".
  const EncodeCase cases[] = {
      {"utf8 unchanged", "a\nb", E::Utf8, L::Lf, false, "a\nb"},
      {"bom written", "x", E::Utf8Bom, L::Lf, false, "\xEF\xBB\xBFx"},
      {"utf16 be", "A", E::Utf16Be, L::Lf, false, std::string("\xFE\xFF\0A", 4)},
      {"utf16 le", "A", E::Utf16Le, L::Lf, false, std::string("\xFF\xFE" "A\0", 4)},
      {"utf16 le above ffff", "\xF0\x9F\x98\x80", E::Utf16Le, L::Lf, false, std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)},
      {"1252 reference", "\xC4\x80", E::Windows1252, L::Lf, false, "&#256;"},
      {"1252 euro and emoji", "\xE2\x82\xAC\xF0\x9F\x98\x80", E::Windows1252, L::Lf, false, "\x80&#128512;"},
      {"crlf applied", "a\nb\n", E::Utf8, L::CrLf, true, "a\r\nb\r\n"},
      {"cr applied", "a\nb", E::Utf8, L::Cr, false, "a\rb"},
      {"added final break removed", "x\n", E::Utf8, L::Lf, false, "x"},
      {"only one of two removed", "x\n\n", E::Utf8, L::CrLf, false, "x\r\n"},
      {"nothing added", "x", E::Utf8, L::CrLf, true, "x"},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedText form;
    form.encoding = c.encoding;
    form.line_ending = c.ending;
    form.ends_with_newline = c.ends_with_newline;
    EXPECT_EQ(encode_text_for_save(c.text, form), c.bytes);
  }
}

TEST(TextEncodingForSave, EveryWindows1252ByteRoundTrips) {
  std::string all;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(encode_windows1252(decode_windows1252(all)), all);
}

TEST(TextEncodingForSave, DecodedFilesSaveBackByteForByte) {
  // Each sample keeps to one line-break style, since a mixed file cannot come back unchanged:
  // "a\r\nb\n" decodes as Lf and would save as "a\nb\n".
  const std::string files[] = {
      "\xEF\xBB\xBFline\r\nnext\r\n",
      std::string("\xFE\xFF\0h\0\r\0i", 8),
      "H\x80\xE9\r\n",
      "no final break\nx",
      "emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89\n",
      std::string("\xFF\xFE\x3D\xD8\x00\xDE\n\0", 8),
  };
  for (const std::string& bytes : files) {
    DecodedText d;
    ASSERT_TRUE(decode_text_bytes(bytes, d));
    EXPECT_EQ(encode_text_for_save(d.text, d), bytes);
  }
}

}  // namespace
}  // namespace quillmoor

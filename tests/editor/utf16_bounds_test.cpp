// UTF-16 files at the ends of the surrogate ranges, in both byte orders.
#include <gtest/gtest.h>

#include "editor/text_codec.h"

namespace quillmoor {
namespace {

std::string utf16_bytes(std::initializer_list<uint16_t> units, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (uint16_t u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

TEST(Utf16Bounds, SurrogateRangesEndWhereTheyShould) {
  struct Case {
    std::initializer_list<uint16_t> units;
    const char* text;
  };
  const Case cases[] = {
      {{0xD7FF}, "\ud7ff"},
      {{0xE000}, "\ue000"},
      {{0xFFFF, 'x'}, "\uffffx"},
      {{0xD800, 0xDC00}, "\U00010000"},
      {{0xD800, 0xDFFF}, "\U000103FF"},
      {{0xDBFF, 0xDC00}, "\U0010FC00"},
      {{0xDBFF, 0xDFFF}, "\U0010FFFF"},
      {{0xDBFF, 0xDBFF, 0xDFFF}, "\ufffd\U0010FFFF"},  // a high one alone, then a pair
      {{0xDBFF, 0xE000}, "\ufffd\ue000"},
      {{0xD800, 0xDBFF}, "\ufffd\ufffd"},
      {{0xDC00, 'a'}, "\ufffda"},
      {{0xDFFF}, "\ufffd"},
      {{'a', 0xDBFF}, "a\ufffd"},  // cut at the end
  };
  for (bool big_endian : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (big_endian ? "BE " : "LE ") << testing::PrintToString(std::string(c.text)));
      DecodedText out;
      ASSERT_TRUE(decode_text_bytes(std::string_view(utf16_bytes(c.units, big_endian)), out));
      EXPECT_EQ(out.text, c.text);
      EXPECT_EQ(out.encoding, big_endian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le);
      // What decodes whole is saved back to the same bytes.
      if (std::string(c.text).find("\ufffd") == std::string::npos) {
        EXPECT_EQ(encode_text_for_save(out.text, out), utf16_bytes(c.units, big_endian));
      }
    }
}

}  // namespace
}  // namespace quillmoor

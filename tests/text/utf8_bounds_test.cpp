// UTF-8 at the ends of each range: lead bytes, the restricted second bytes
// (overlong forms, surrogates, past U+10FFFF), encoded lengths and the
// White_Space ranges.
#include <gtest/gtest.h>

#include "text/utf8.h"

namespace quillmoor {
namespace {

struct Utf8Case {
  const char* bytes;
  size_t length;  // of the first sequence; 0 when it is refused
  char32_t cp;    // what decoding the first sequence gives
};

const Utf8Case kUtf8Cases[] = {
    {"\x7F", 1, 0x7F},
    {"\x80\x80", 0, 0xFFFD},              // a lone continuation byte
    {"\xC0\x80", 0, 0xFFFD},              // overlong NUL
    {"\xC1\xBF", 0, 0xFFFD},              // overlong 0x7F
    {"\xC2\x80", 2, 0x80},                // first two-byte
    {"\xDF\xBF", 2, 0x7FF},               // last two-byte
    {"\xE0\x9F\xBF", 0, 0xFFFD},          // overlong 0x7FF
    {"\xE0\xA0\x80", 3, 0x800},           // first three-byte
    {"\xEC\xBF\xBF", 3, 0xCFFF},
    {"\xED\x9F\xBF", 3, 0xD7FF},          // last before the surrogates
    {"\xED\xA0\x80", 0, 0xFFFD},          // first surrogate
    {"\xED\xBF\xBF", 0, 0xFFFD},          // last surrogate
    {"\xEE\x80\x80", 3, 0xE000},          // first after them
    {"\xEF\xBF\xBF", 3, 0xFFFF},          // last three-byte
    {"\xF0\x8F\xBF\xBF", 0, 0xFFFD},      // overlong 0xFFFF
    {"\xF0\x90\x80\x80", 4, 0x10000},     // first four-byte
    {"\xF3\xBF\xBF\xBF", 4, 0xFFFFF},
    {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},    // the last code point
    {"\xF4\x90\x80\x80", 0, 0xFFFD},      // 0x110000
    {"\xF5\x80\x80\x80", 0, 0xFFFD},
    {"\xFF", 0, 0xFFFD},
    {"\xC2", 0, 0xFFFD},                  // cut short
    {"\xE0\xA0", 0, 0xFFFD},
    {"\xF0\x90\x80", 0, 0xFFFD},
    {"\xC2\x7F", 0, 0xFFFD},              // continuation below its range
    {"\xC2\xC0", 0, 0xFFFD},              // and above it
};

TEST(Utf8Bounds, EveryRangeEndIsTakenOrRefused) {
  for (const Utf8Case& c : kUtf8Cases) {
    const std::string text = c.bytes;
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(utf8_sequence_length(text, 0), c.length);
    EXPECT_EQ(is_valid_utf8(text), c.length == text.size());
    // Behind eight ASCII bytes too (the word-at-a-time path) and before some.
    EXPECT_EQ(is_valid_utf8("12345678" + text + "abcdefgh"), c.length == text.size());
    size_t i = 0;
    EXPECT_EQ(uint32_t(decode_utf8_at(text, i)), uint32_t(c.cp));
    EXPECT_EQ(i, c.length == 0 ? 1u : c.length);
  }
}

TEST(Utf8Bounds, EncodedLengthChangesAtEachLimit) {
  struct Case {
    char32_t cp;
    size_t bytes;
  };
  for (const Case& c : std::initializer_list<Case>{{0, 1},
                                                    {0x7F, 1},
                                                    {0x80, 2},
                                                    {0x7FF, 2},
                                                    {0x800, 3},
                                                    {0xD7FF, 3},
                                                    {0xE000, 3},
                                                    {0xFFFF, 3},
                                                    {0x10000, 4},
                                                    {0x10FFFF, 4}}) {
    std::string out;
    append_utf8(out, c.cp);
    SCOPED_TRACE(uint32_t(c.cp));
    ASSERT_EQ(out.size(), c.bytes);
    EXPECT_EQ(utf8_sequence_length(out, 0), c.bytes);
    size_t i = 0;
    EXPECT_EQ(uint32_t(decode_utf8_at(out, i)), uint32_t(c.cp));
  }
}

TEST(Utf8Bounds, WhiteSpaceRangesEndWhereTheyShould) {
  struct Case {
    char32_t cp;
    bool white;
  };
  for (const Case& c : std::initializer_list<Case>{{0x08, false},  {0x09, true},   {0x0D, true},   {0x0E, false},
                                                    {0x1F, false},  {0x20, true},   {0x21, false},  {0x84, false},
                                                    {0x85, true},   {0xA0, true},   {0x1680, true}, {0x1FFF, false},
                                                    {0x2000, true}, {0x200A, true}, {0x200B, false}, {0x2028, true},
                                                    {0x2029, true}, {0x202F, true}, {0x205F, true}, {0x3000, true},
                                                    {0xFEFF, false}}) {
    EXPECT_EQ(is_white_space(c.cp), c.white) << std::hex << uint32_t(c.cp);
  }
}

}  // namespace
}  // namespace quillmoor

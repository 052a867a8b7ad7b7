// Lower-casing at the ends of each range it maps, and just outside them.
#include <gtest/gtest.h>

#include "text/text_lower.h"

namespace quillmoor {
namespace {

// The ASCII rows put a neighbour beside each end: '@' and '[' border 'A' to 'Z', '`' and '{'
// border 'a' to 'z', and all four have to come back as they went in. A range that is off by one
// fails here.
TEST(TextLower, RangeEndsAndTheirNeighbours) {
  struct Case {
    const char* text;
    const char* lower;
  };
  // Cyrillic needs two offsets: U+0400 to U+040F move by 0x50 and U+0410 to U+042F by 0x20, so
  // 0x040F gives 0x045F but 0x0410 gives 0x0430. The byte length may change as well: U+212A
  // shrinks from three bytes to one, U+0130 grows from two to three.
  for (const Case& c : std::initializer_list<Case>{
           {"@AZ[", "@az["},
           {"`az{", "`az{"},
           {"ZIP", "zip"},
           {"A", "a"},
           {"Z", "z"},
           {"\u00c0\u00de\u00d7", "\u00e0\u00fe\u00d7"},  // À Þ and × (no case)
           {"\u0178", "\u00ff"},
           {"\u0391\u03a9", "\u03b1\u03c9"},
           {"\u0400\u040f\u0410\u042f", "\u0450\u045f\u0430\u044f"},
           {"\uff21\uff3a", "\uff41\uff5a"},
           {"\U00010400\U00010427", "\U00010428\U0001044f"},
           {"\u212a", "k"},
           {"\u0130", "i\u0307"},
           {"x\u0130Z", "xi\u0307z"},
           {"", ""},
       }) {
    EXPECT_EQ(lower_text(c.text), c.lower) << c.text;
  }
}

TEST(TextLower, CodePointsAtTheAsciiEdges) {
  // Two slots, since U+0130 lowers to two code points; the return value tells how many were
  // written.
  char32_t out[2] = {0, 0};
  struct Case {
    char32_t in, out;
  };
  for (const Case& c : std::initializer_list<Case>{{'@', '@'},
                                                    {'A', 'a'},
                                                    {'Z', 'z'},
                                                    {'[', '['},
                                                    {'`', '`'},
                                                    {'a', 'a'},
                                                    {'z', 'z'},
                                                    {'{', '{'},
                                                    {0x7F, 0x7F},
                                                    {0x80, 0x80},
                                                    {0xC0, 0xE0},
                                                    {0xDE, 0xFE},
                                                    {0xDF, 0xDF}}) {
    ASSERT_EQ(lower_code_point(c.in, out), 1u) << uint32_t(c.in);
    EXPECT_EQ(uint32_t(out[0]), uint32_t(c.out)) << uint32_t(c.in);
  }
  ASSERT_EQ(lower_code_point(0x130, out), 2u);
  EXPECT_EQ(uint32_t(out[0]), uint32_t('i'));
  EXPECT_EQ(uint32_t(out[1]), 0x307u);
}

}  // namespace
}  // namespace quillmoor

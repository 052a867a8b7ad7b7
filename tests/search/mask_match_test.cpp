/*
 * Checks mask_matches with a table of short masks and names, then with a mask of many stars
 * against a long name that nearly fits.
 */
#include <gtest/gtest.h>

#include "search/mask_match.h"

using namespace quillmoor;

namespace {

struct MaskCase {
  std::u32string_view mask, name;
  bool matches;
};

// The mask must cover the whole name, blanks included. Brackets are plain characters, *.* needs a
// real dot, and ? takes exactly one character.
TEST(MaskMatch, Table) {
  const MaskCase cases[] = {
      {U"*.rs", U"main.rs", true},     {U"*.rs", U"main.rs.bak", false}, {U"*", U"readme", true},
      {U"*", U"", true},               {U"*.*", U"readme", false},       {U"*.*", U"a.b", true},
      {U"a?c", U"abc", true},          {U"a?c", U"ac", false},           {U"a?c", U"abbc", false},
      {U"a*c", U"ac", true},           {U"a*c", U"abbbc", true},         {U"a*c", U"abcd", false},
      {U" *.rs", U"main.rs", false},   {U" *.rs", U" main.rs", true},    {U"[ab]", U"[ab]", true},
      {U"[ab]", U"a", false},          {U"?", U"", false},               {U"", U"", true},
      {U"", U"a", false},              {U"*a*b", U"xaxxb", true},        {U"*a*b", U"xaxxbc", false},
      {U"é*", U"été", true},           {U"**x", U"x", true},             {U"a*b*c", U"acb", false},
  };
  for (const MaskCase& c : cases) {
    // The message narrows each char32_t to one char, so é prints as a single byte; the comparison
    // is not affected.
    EXPECT_EQ(mask_matches(c.mask, c.name), c.matches)
        << std::string(c.mask.begin(), c.mask.end()) << " / " << std::string(c.name.begin(), c.name.end());
  }
}

// A mask of many stars against a long name that almost matches must not
// take exponential time: this would never end with naive backtracking.
TEST(MaskMatch, ManyStarsStayLinear) {
  std::u32string mask;
  for (int i = 0; i < 40; ++i) mask += U"*a";
  // The name has no b, so this last piece alone makes the match fail; adding one b to the name
  // makes it succeed.
  mask += U"*b";
  const std::u32string name(5000, U'a');
  EXPECT_FALSE(mask_matches(mask, name));
  EXPECT_TRUE(mask_matches(mask, name + U"b"));
}

}  // namespace

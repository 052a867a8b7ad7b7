// Trimming typed names and fields: every Unicode white space goes from both
// ends, nothing else does, and names that are not UTF-8 keep their bytes.
#include <gtest/gtest.h>

#include <string>

#include "text/trim.h"
#include "text/utf8.h"

namespace quillmoor {
namespace {

TEST(TrimWhiteSpace, EveryWhiteSpaceCodePointGoesFromBothEnds) {
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000,
                             0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                             0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t cp : spaces) {
    std::string s;
    append_utf8(s, cp);
    EXPECT_EQ(trim_white_space(s + "a b" + s), "a b") << std::hex << static_cast<unsigned>(cp);
    EXPECT_EQ(trim_white_space(s + s), "") << std::hex << static_cast<unsigned>(cp);
    EXPECT_EQ(trim_white_space("x" + s + "y"), "x" + s + "y") << "inner white space stays";
  }
}

TEST(TrimWhiteSpace, WhatIsNotWhiteSpaceStays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"name", "name"},
      {"  name.txt\u00A0", "name.txt"},
      {"\u3000\u2003dossier \u202F", "dossier"},
      // Look-alikes that are not White_Space: zero-width space, word joiner,
      // byte order mark, Mongolian vowel separator, U+FFFD.
      {"\u200Bx\u200B", "\u200Bx\u200B"},
      {"\u2060x\uFEFF", "\u2060x\uFEFF"},
      {"\u180Ex", "\u180Ex"},
      {"\uFFFD ", "\uFFFD"},
      {"\U0001F600 ", "\U0001F600"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

TEST(TrimWhiteSpace, BytesThatAreNotUtf8AreKept) {
  const std::pair<std::string, std::string> cases[] = {
      {" caf\xE9 ", "caf\xE9"},               // Latin-1 name
      {"\xFF\xFE", "\xFF\xFE"},
      {"\xA0name\xA0", "\xA0name\xA0"},         // a lone 0xA0 byte is not U+00A0
      {"\xC2 x", "\xC2 x"},                     // a cut lead byte before a space
      {"x\xE2\x80", "x\xE2\x80"},               // U+2000 cut short
      {"x\xE2\xC2\xA0", "x\xE2"},               // the broken byte stays, the valid U+00A0 goes
      {"\xC0\xA0x", "\xC0\xA0x"},               // overlong form of a space
      {"\u00A0\x80\u00A0", "\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

TEST(TrimWhiteSpace, BlankTexts) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\u00A0\u3000"));
  EXPECT_FALSE(is_blank(" \xA0 "));
  EXPECT_FALSE(is_blank("\u200B"));
}

}  // namespace
}  // namespace quillmoor

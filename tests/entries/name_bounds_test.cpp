// Names as a user or another system types them: what climbs or splits a
// path, dots and white space at either end, bytes that are not UTF-8, and
// every byte of a name.
#include <gtest/gtest.h>

#include "entries/paths.h"

namespace quillmoor {
namespace {

TEST(NameBounds, PlainNamesAndWhatEscapesAFolder) {
  struct Case {
    std::string name;
    bool plain;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"..", false},       {"../x", false},    {"x/..", false},    {"a/b", false},
           {"/a", false},       {"a/", false},      {"a\\b", false},    {"..\\x", false},
           {"\\", false},       {".", false},       {"", false},        {std::string("a\0", 2), false},
           {"...", true},       {".a", true},       {"a.", true},       {". ", true},
           {" .", true},        {" ", true},        {" a ", true},      {"\xff\xfe", true},
           {"caf\xe9", true},   {"..a", true},      {"a..", true},
       }) {
    EXPECT_EQ(is_plain_name(c.name), c.plain) << testing::PrintToString(c.name);
  }
}

// Linux allows every byte in a name but NUL and the separator: control
// characters are names like any other, at both ends of their ranges.
TEST(NameBounds, EveryByteButNulAndTheSeparatorsMakesAPlainName) {
  for (int b = 0; b < 256; ++b) {
    const std::string name = std::string("a") + char(b) + "b";
    const bool plain = b != 0 && b != '/' && b != '\\';
    EXPECT_EQ(is_plain_name(name), plain) << "byte " << b;
  }
  EXPECT_TRUE(is_plain_name("\x7f"));
  EXPECT_TRUE(is_plain_name("end\x1f"));
}

}  // namespace
}  // namespace quillmoor

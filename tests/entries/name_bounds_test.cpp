// Names as a user or another system types them: what climbs or splits a
// path, dots and white space at either end, bytes that are not UTF-8, and
// the ends of the control character ranges.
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

TEST(NameBounds, ControlCharactersAtTheirRangeEnds) {
  for (int b = 0; b < 256; ++b) {
    const std::string name = std::string("a") + char(b) + "b";
    const bool control = b < 0x20 || b == 0x7F;
    EXPECT_EQ(has_control_character(name), control) << "byte " << b;
  }
  EXPECT_FALSE(has_control_character("caf\xc3\xa9"));
  EXPECT_FALSE(has_control_character(""));
  EXPECT_TRUE(has_control_character("\x7f"));
  EXPECT_TRUE(has_control_character("end\x1f"));
}

}  // namespace
}  // namespace quillmoor

// The strict JSON reader at its limits: nesting depth, text lengths,
// control characters, escapes at the ends of their ranges.
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/strict_json.h"

namespace quillmoor {
namespace {

std::string nested_arrays(size_t levels) { return std::string(levels, '[') + "0" + std::string(levels, ']'); }

std::string nested_objects(size_t levels) {
  std::string s;
  for (size_t i = 0; i < levels; ++i) s += "{\"a\":";
  return s + "0" + std::string(levels, '}');
}

TEST(StrictJsonBounds, NestingUpTo128LevelsAroundAValue) {
  for (size_t levels : {size_t(1), size_t(127), size_t(128)}) {
    EXPECT_TRUE(parse_json_strict(nested_arrays(levels))) << levels;
    EXPECT_TRUE(parse_json_strict(nested_objects(levels))) << levels;
  }
  for (size_t levels : {size_t(129), size_t(130)}) {
    auto a = parse_json_strict(nested_arrays(levels));
    ASSERT_FALSE(a) << levels;
    EXPECT_NE(a.error().find("nesting too deep"), std::string::npos) << a.error();
    EXPECT_FALSE(parse_json_strict(nested_objects(levels))) << levels;
  }
}

TEST(StrictJsonBounds, TextsUpToTheirLimit) {
  const size_t limit = 16;
  for (size_t n : {limit - 1, limit, limit + 1}) {
    SCOPED_TRACE(n);
    const bool fits = n <= limit;
    auto s = parse_json_strict("\"" + std::string(n, 's') + "\"", limit);
    EXPECT_EQ(s.has_value(), fits) << (s ? "" : s.error());
    if (s) {
      EXPECT_EQ(s->text, std::string(n, 's'));
    }
    auto num = parse_json_strict(std::string(n, '7'), limit);
    EXPECT_EQ(num.has_value(), fits) << (num ? "" : num.error());
    // The limit is on the bytes the text holds: an escape counts as the
    // UTF-8 bytes it gives.
    auto esc = parse_json_strict("\"" + std::string(n - 2, 's') + "\\u00e9\"", limit);
    EXPECT_EQ(esc.has_value(), fits) << (esc ? "" : esc.error());
  }
}

TEST(StrictJsonBounds, CharactersAndEscapesAtTheirRangeEnds) {
  struct Case {
    std::string json;
    const char* text;  // null: refused
  };
  const Case cases[] = {
      {std::string("\"a\x1F\"", 4), nullptr},
      {std::string("\"a\x01\"", 4), nullptr},
      {std::string("\"a\0\"", 4), nullptr},
      {"\"a\x20\"", "a "},
      {"\"a\x7F\"", "a\x7F"},
      {"\"\\u001f\"", "\x1F"},
      {"\"\\u0041\\u005a\\u0061\\u007A\"", "AZaz"},
      {"\"\\u00ff\\u00FF\"", "\u00ff\u00ff"},
      {"\"\\uffff\"", "\uffff"},
      {"\"\\u0g00\"", nullptr},
      {"\"\\u00G0\"", nullptr},
      {"\"\\u00@0\"", nullptr},
      {"\"\\u00`0\"", nullptr},
      {"\"\\u00/0\"", nullptr},
      {"\"\\u00:0\"", nullptr},
      {"\"\\ud7ff\"", "\ud7ff"},
      {"\"\\ue000\"", "\ue000"},
      {"\"\\ud800\\udc00\"", "\U00010000"},
      {"\"\\udbff\\udfff\"", "\U0010FFFF"},
      {"\"\\ud800\\udbff\"", nullptr},
      {"\"\\ud800\\ue000\"", nullptr},
      {"\"\\udc00\"", nullptr},
      {"\"\\udfff\"", nullptr},
      {"\"\\ud800\"", nullptr},
      {"\"\\udbff\"", nullptr},
  };
  for (const Case& c : cases) {
    auto v = parse_json_strict(c.json);
    SCOPED_TRACE(testing::PrintToString(c.json));
    if (!c.text) {
      EXPECT_FALSE(v) << "accepted";
      continue;
    }
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->text, c.text);
  }
}

// The settings file as another editor saves it: CRLF line ends, tabs, a
// final line break; the same settings come back.
TEST(StrictJsonBounds, SettingsSavedByAnotherEditorReadTheSame) {
  AppConfig c = default_config();
  c.scale = 1.25f;
  const std::string text = serialize_config(c).value();
  // Indentation in tabs, lines ended by CRLF.
  std::string crlf;
  bool indent = true;
  for (char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += indent && ch == ' ' ? '\t' : ch;
    indent = ch == '\n' || (indent && ch == ' ');
  }
  for (const std::string& variant : {crlf + "\r\n", text + "\n", "\r\n" + crlf}) {
    auto back = parse_config(variant);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c);
  }
}

}  // namespace
}  // namespace quillmoor

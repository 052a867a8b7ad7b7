// Names as listings and dialogs draw them: letters and accents composed,
// control characters as visible stand-ins, everything else kept as it is.
#include <gtest/gtest.h>

#include "text/text_format.h"

namespace quillmoor {
namespace {

TEST(ShownName, ControlCharactersGetVisibleStandIns) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.txt", "report.txt"},
      {"two\nlines", "two\u240Alines"},
      {"tab\there", "tab\u2409here"},
      {std::string("nul\0x", 5), "nul\u2400x"},
      {"bell\x07\x1b[0m", "bell\u2407\u241B[0m"},
      {"del\x7F", "del\u2421"},
      {"caf\u00e9 \u6f22\u5b57 \U0001F600", "caf\u00e9 \u6f22\u5b57 \U0001F600"},
      {"bad\xff\xfe", "bad\xff\xfe"},  // invalid bytes are left to the drawing's U+FFFD
      // A combining accent joins its letter (the drawing cannot place marks).
      {"cafe\u0301.txt", "caf\u00e9.txt"},
      {"A\u030A\u0308x\u0323\u0307", "\u00C5\u0308\u1E8B\u0323"},
      {"e\u0301\nx", "\u00e9\u240Ax"},
      {"bad\xff e\u0301", "bad\xff e\u0301"},  // not UTF-8: nothing rewritten
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(shown_name(name), shown) << name;
}

}  // namespace
}  // namespace quillmoor

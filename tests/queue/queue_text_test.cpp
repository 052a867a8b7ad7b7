/*
 * Checks the text helpers of the queue: lossy_text, which turns a path of any bytes into valid
 * single-line UTF-8, and tr, which picks between an English and a French text by the app_language
 * global.
 */
#include <gtest/gtest.h>

#include "queue/queue_text.h"
#include "app_language.h"

using namespace quillmoor;

namespace {

struct LossyCase {
  const char* name;
  std::string bytes;
  std::string text;
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.name; }

class Lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Lossy, InvalidSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(lossy_text(std::filesystem::path(GetParam().bytes)), GetParam().text);
}

// An invalid byte is replaced singly, so the overlong C0 80 gives two marks and the surrogate ED
// A0 80 three, but a valid start that breaks off, E2 86, gives one. The stray byte's literal is
// split because b is a hex digit and would otherwise join the \xFF escape.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Lossy,
    ::testing::Values(LossyCase{"ascii", "/a/b.txt", "/a/b.txt"},
                      LossyCase{"valid_multibyte", "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x93\x81", "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x93\x81"},
                      LossyCase{"stray_byte", "a\xFF" "b", "a\uFFFDb"},
                      LossyCase{"overlong", "\xC0\x80", "\uFFFD\uFFFD"},
                      LossyCase{"surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
                      LossyCase{"truncated_at_end", "x\xE2\x86", "x\uFFFD"},
                      LossyCase{"broken_then_ascii", "\xE2(x", "\uFFFD(x"},
                      // One line whatever the name holds: a job's row never splits.
                      LossyCase{"line_feed", "/srv/a\nb.txt", "/srv/a?b.txt"},
                      LossyCase{"controls", "/srv/bell\x07tab\tdel\x7F", "/srv/bell?tab?del?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Qtr, OneSelectsEnglishAnythingElseFrench) {
  qmtest::ScopedAppLanguage language(1);
  EXPECT_EQ(tr("Skip", "Ignorer"), "Skip");
  // tr reads the global at each call, so the change takes effect at once.
  app_language = 2;
  EXPECT_EQ(tr("Skip", "Ignorer"), "Ignorer");
  app_language = 0;
  EXPECT_EQ(tr("Skip", "Ignorer"), "Ignorer");
}

}  // namespace

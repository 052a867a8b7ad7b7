// Case-blind content search at the ends of every range the folding covers:
// the first and last letters of A-Z and a-z, the bytes just outside them,
// and the non-ASCII folds (Latin-1, Greek, Cyrillic, full width, Deseret,
// the Kelvin sign, the dotted capital I).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "search/search_worker.h"
#include "temp_dir.h"

using namespace quillmoor;
namespace ev = search_event;

namespace fold_ends {

// The 1-based lines of `content` a case-blind plain search for `needle` finds.
std::vector<uint32_t> found_lines(std::string_view content, const std::string& needle, bool regex = false) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "f.txt", content);
  SearchOptions o;
  o.root = dir.path();
  o.content = needle;
  o.use_regex = regex;
  o.case_sensitive = false;
  auto [sender, receiver] = quillops::channel<SearchEvent>();
  std::atomic<bool> cancel{false};
  search_worker(o, sender, cancel);
  std::vector<uint32_t> lines;
  while (auto got = receiver.try_recv())
    if (auto* h = std::get_if<ev::Hit>(&*got.value)) lines.push_back(*h->hit.line);
  return lines;
}

struct FoldCase {
  const char* needle;
  const char* content;  // one line, no line end: the needle may end the file
  bool found;
};

// ASCII needles over ASCII files take the byte-scanning path: its first-letter
// test and its per-byte folding are both at their range ends here.
const FoldCase kAsciiCases[] = {
    {"zip", "ZIP", true},       {"zip", "an old ZIP archive", true},
    {"Zip", "zip", true},       {"ZIP", "zIp", true},
    {"z", "Z", true},           {"Z", "z", true},
    {"a", "A", true},           {"A", "a", true},
    {"az", "xAZx", true},       {"za", "xZAx", true},
    {"yz", "YZ", true},         {"ab", "AB", true},
    {"bz", "BZ", true},         {"zz", "ZZ", true},
    {"aa", "AA", true},         {"zip", "ZI", false},
    // The bytes right outside the letter ranges have no case.
    {"@", "`", false},          {"`", "@", false},
    {"[", "{", false},          {"{", "[", false},
    {"x@", "X`", false},        {"x[", "X{", false},
    {"x`", "X@", false},        {"x{", "X[", false},
    {"@", "@", true},           {"{", "{", true},
    {"[z", "[Z", true},         {"z{", "Z{", true},
};

TEST(SearchCaseFold, AsciiRangeEndsOverAsciiFiles) {
  for (const FoldCase& c : kAsciiCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.needle << "' in '" << c.content << "'");
    // Alone, then at the start of a file, at the end of a long ASCII file and
    // with an accented line before it (the fall-back path).
    const std::string filler = std::string(5000, '.') + "\n";
    const std::vector<uint32_t> want = c.found ? std::vector<uint32_t>{1} : std::vector<uint32_t>{};
    EXPECT_EQ(found_lines(c.content, c.needle), want);
    EXPECT_EQ(found_lines(std::string(c.content) + "\n" + filler, c.needle), want);
    const std::vector<uint32_t> want2 = c.found ? std::vector<uint32_t>{2} : std::vector<uint32_t>{};
    EXPECT_EQ(found_lines(filler + c.content, c.needle), want2);
    EXPECT_EQ(found_lines("\xc3\xa9t\xc3\xa9\n" + std::string(c.content), c.needle), want2);
    const std::string n = c.needle;
    if (std::all_of(n.begin(), n.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); })) {
      EXPECT_EQ(found_lines(c.content, c.needle, true), want) << "as a pattern";
    }
  }
}

// Every letter of both ASCII ranges finds its other case, as a first letter
// and as a later one.
TEST(SearchCaseFold, EveryAsciiLetterFindsItsOtherCase) {
  std::string content;
  for (char c = 'A'; c <= 'Z'; ++c) content += std::string("<") + c + char(c + 32) + ">\n";
  for (char c = 'a'; c <= 'z'; ++c) {
    SCOPED_TRACE(c);
    const uint32_t line = uint32_t(c - 'a' + 1);
    EXPECT_EQ(found_lines(content, std::string(1, c) + char(c)), std::vector<uint32_t>{line});
    EXPECT_EQ(found_lines(content, std::string("<") + char(c - 32) + char(c - 32) + ">"), std::vector<uint32_t>{line});
  }
}

const FoldCase kUnicodeCases[] = {
    {"\u00e0", "\u00c0", true},          // À, first Latin-1 capital
    {"\u00c0", "\u00e0", true},
    {"\u00fe", "\u00de", true},          // Þ, last Latin-1 capital
    {"\u00de", "\u00fe", true},
    {"\u00f7", "\u00d7", false},         // × and ÷ have no case
    {"\u00ff", "\u0178", true},          // Ÿ lies far from ÿ
    {"\u03b1", "\u0391", true},          // Greek alpha
    {"\u03c9", "\u03a9", true},          // Greek omega
    {"\u0430", "\u0410", true},          // Cyrillic a
    {"\u044f", "\u042f", true},          // Cyrillic ya
    {"\u0450", "\u0400", true},          // Cyrillic ie with grave, start of its block
    {"\u045f", "\u040f", true},
    {"\uff41", "\uff21", true},          // full width a
    {"\uff5a", "\uff3a", true},          // full width z
    {"\U00010428", "\U00010400", true},  // Deseret, four bytes
    {"\U0001044f", "\U00010427", true},
    {"k", "\u212a", true},               // Kelvin sign
    {"zip k", "ZIP \u212a", true},
    {"i\u0307", "\u0130", true},         // dotted capital I
    {"\u00e9t\u00e9 zip", "\u00c9T\u00c9 ZIP", true},
    {"zip", "\u00c9T\u00c9 ZIP", true},
    {"\u00e9", "E", false},
};

TEST(SearchCaseFold, NonAsciiFoldsAtTheirEnds) {
  for (const FoldCase& c : kUnicodeCases) {
    SCOPED_TRACE(testing::Message() << "'" << c.needle << "' in '" << c.content << "'");
    const std::vector<uint32_t> want = c.found ? std::vector<uint32_t>{1} : std::vector<uint32_t>{};
    EXPECT_EQ(found_lines(c.content, c.needle), want);
    EXPECT_EQ(found_lines(std::string(c.content) + "\nplain\n", c.needle), want);
  }
}

}  // namespace fold_ends

// Content search at the limits of what a file may hold: UTF-8 at the ends of
// each range (also cut by a read step), the hit text's character limit, and
// name masks at their ends.
#include <gtest/gtest.h>

#include "search/search_worker.h"
#include "temp_dir.h"

using namespace quillmoor;
namespace ev = search_event;

namespace content_bounds {

// examined is taken from the Done event and stays 0 if none came.
struct BoundsRun {
  std::vector<SearchHit> hits;
  uint64_t examined = 0;
};

// The worker runs to its end on this thread before the first event is read, so the channel has to
// hold a whole run. Without content the search goes by name alone.
BoundsRun search_now(const fs::path& root, std::optional<std::string> content, std::optional<std::string> mask = {}) {
  SearchOptions o;
  o.root = root;
  o.content = std::move(content);
  o.name_mask = std::move(mask);
  auto [sender, receiver] = quillops::channel<SearchEvent>();
  std::atomic<bool> cancel{false};
  search_worker(o, sender, cancel);
  BoundsRun run;
  while (auto got = receiver.try_recv()) {
    if (auto* h = std::get_if<ev::Hit>(&*got.value)) run.hits.push_back(h->hit);
    if (auto* d = std::get_if<ev::Done>(&*got.value)) run.examined = d->files_examined;
  }
  return run;
}

// bytes is read as a C string, so a sequence cannot contain a zero byte.
struct Utf8File {
  const char* bytes;
  bool valid;
};

// A file that is not UTF-8 is examined and never a hit; one that is, is.
const Utf8File kSequences[] = {
    {"\xC1\xBF", false},         {"\xC2\x80", true},          {"\xDF\xBF", true},
    {"\xE0\x9F\xBF", false},     {"\xE0\xA0\x80", true},      {"\xED\x9F\xBF", true},
    {"\xED\xA0\x80", false},     {"\xED\xBF\xBF", false},     {"\xEE\x80\x80", true},
    {"\xEF\xBF\xBF", true},      {"\xF0\x8F\xBF\xBF", false}, {"\xF0\x90\x80\x80", true},
    {"\xF4\x8F\xBF\xBF", true},  {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false},
    {"\xC2", false},             {"\xE0\xA0", false},         {"\xC2\xC0", false},
};

TEST(SearchContentBounds, FilesAreUtf8ExactlyToTheRangeEnds) {
  for (const Utf8File& c : kSequences) {
    const std::string seq = c.bytes;
    SCOPED_TRACE(testing::PrintToString(seq));
    // Early in the file, and cut by the first read step.
    for (size_t at : {size_t(10), kSearchReadStep - 1, kSearchReadStep - seq.size() + 1}) {
      // With a step of S bytes, S - 1 leaves just the first byte in the first step, and S - size +
      // 1 puts just the last byte in the second. A three-byte sequence at S - 2 is thus cut after
      // two bytes.
      SCOPED_TRACE(at);
      qmtest::TempDir dir;
      // "hello\n" takes 6 bytes, so at - 6 fillers place the sequence exactly at offset at. The
      // line feed after it leaves a shortened sequence without its next byte.
      std::string text = "hello\n" + std::string(at - 6, 'a') + seq + "\nend\n";
      ASSERT_EQ(text.find(seq), at);
      qmtest::write_file(dir / "f.txt", text);
      // The match stands before the sequence, so a file that turns out invalid has to lose a match
      // already passed.
      BoundsRun run = search_now(dir.path(), "hello");
      EXPECT_EQ(run.examined, 1u);
      EXPECT_EQ(run.hits.size(), c.valid ? 1u : 0u);
    }
  }
}

// One-byte and two-byte characters alternate, so 200 characters take 300 bytes and a limit in
// bytes would cut elsewhere. The blanks around the line must go before counting, or the text would
// come out short.
TEST(SearchContentBounds, HitTextKeepsExactlyTwoHundredCharacters) {
  for (size_t chars : {kSearchLineTextChars - 1, kSearchLineTextChars, kSearchLineTextChars + 1}) {
    SCOPED_TRACE(chars);
    qmtest::TempDir dir;
    std::string line;
    for (size_t i = 0; i < chars; ++i) line += i % 2 ? "\u00e9" : "z";
    qmtest::write_file(dir / "f.txt", "  " + line + " \n");
    BoundsRun run = search_now(dir.path(), "z");
    ASSERT_EQ(run.hits.size(), 1u);
    std::string want;
    for (size_t i = 0; i < std::min(chars, kSearchLineTextChars); ++i) want += i % 2 ? "\u00e9" : "z";
    EXPECT_EQ(run.hits[0].line_text, want);
  }
}

TEST(SearchContentBounds, MasksAtTheirEnds) {
  qmtest::TempDir dir;
  for (const char* name : {"a", "ab", "abc", "b", "ZIP.txt", "zip", ".zip", "x.zip"}) qmtest::write_file(dir / name, "");
  struct Case {
    const char* mask;
    std::vector<std::string> names;
  };
  // A star may stand for nothing: *.zip finds .zip, and ab*c* finds abc. The expected names are in
  // byte order, with the dot first and capitals before small letters, to match the sort below.
  for (const Case& c : std::initializer_list<Case>{
           {"a*", {"a", "ab", "abc"}},
           {"a**", {"a", "ab", "abc"}},
           {"*c", {"abc"}},
           {"a?", {"ab"}},
           {"?", {"a", "b"}},
           {"*", {".zip", "ZIP.txt", "a", "ab", "abc", "b", "x.zip", "zip"}},
           {"z*", {"ZIP.txt", "zip"}},
           {"*.zip", {".zip", "x.zip"}},
           {"ab*c*", {"abc"}},
       }) {
    SCOPED_TRACE(c.mask);
    std::vector<std::string> got;
    // The loop binds to a member of the returned BoundsRun, which keeps that temporary alive until
    // the loop ends.
    for (const SearchHit& h : search_now(dir.path(), std::nullopt, c.mask).hits) got.push_back(h.path.filename());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.names);
  }
}

}  // namespace content_bounds

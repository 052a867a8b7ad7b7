/*
 * Runs the search worker over small temporary trees and checks the events it sends: hits, progress
 * counts and a closing Done. Most tests call the worker directly on their own thread and read the
 * queued events afterwards, which keeps them free of timing. Searches that might not end, or that
 * are cancelled midway, run as a job and are polled with a time limit. Other tests check the
 * pattern error and the opening of regular files by themselves, including names that stand for
 * pipes, links and folders.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "search/open_regular.h"
#include "search/search_worker.h"
#include "scoped_mount.h"
#include "temp_dir.h"
#include "wait.h"

using namespace quillmoor;
namespace ev = search_event;

namespace {

// Creates the parent folders too, so a test can name a file in a subfolder directly.
void put_search_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  qmtest::write_file(path, content);
}

// done keeps the last Done and done_count how many came, so that a second one would show.
struct SearchRun {
  std::vector<SearchHit> hits;
  std::vector<uint64_t> progress;
  std::vector<size_t> progress_before_hit;  // hits received before each Progress
  std::optional<ev::Done> done;
  size_t done_count = 0;
};

// Nothing is read until the worker has returned, so a search that never ends would hang the test;
// run_search_bounded is for those.
SearchRun run_search_now(SearchOptions options) {
  auto [sender, receiver] = quillops::channel<SearchEvent>();
  std::atomic<bool> cancel{false};
  search_worker(options, sender, cancel);
  SearchRun run;
  while (auto got = receiver.try_recv()) {
    if (auto* p = std::get_if<ev::Progress>(&*got.value)) {
      run.progress.push_back(p->files_examined);
      // Noted at the moment the Progress is read, which shows its place among the hits.
      run.progress_before_hit.push_back(run.hits.size());
    } else if (auto* h = std::get_if<ev::Hit>(&*got.value)) {
      run.hits.push_back(h->hit);
    } else {
      // std::get throws for any other kind of event, so a new kind would have to be handled here.
      run.done = std::get<ev::Done>(*got.value);
      ++run.done_count;
    }
  }
  return run;
}

// The same through a running job, for searches that might never end: none
// when Done did not come within the wait limit (the job is then cancelled).
std::optional<SearchRun> run_search_bounded(SearchOptions options) {
  SearchJob job = start_search(std::move(options));
  SearchRun run;
  // Each poll empties the queue. Progress events are read and dropped, and the wait ends with the
  // Done, by which time the hits sent before it have been collected.
  const bool ended = qmtest::eventually([&] {
    while (auto got = job.events.try_recv()) {
      if (auto* h = std::get_if<ev::Hit>(&*got.value)) run.hits.push_back(h->hit);
      if (auto* d = std::get_if<ev::Done>(&*got.value)) {
        run.done = *d;
        ++run.done_count;
      }
    }
    return run.done.has_value();
  });
  if (!ended) {
    job.cancel->store(true);
    return std::nullopt;
  }
  return run;
}

// Left at their defaults, regex and cs give a plain search that ignores case.
SearchOptions content_search(const fs::path& root, std::string content, bool regex = false, bool cs = false) {
  SearchOptions o;
  o.root = root;
  o.content = std::move(content);
  o.use_regex = regex;
  o.case_sensitive = cs;
  return o;
}

// Sorted, so that tests do not depend on the order of the walk. Duplicates stay, so a file
// reported twice is noticed.
std::vector<std::string> names_of(const std::vector<SearchHit>& hits) {
  std::vector<std::string> names;
  for (const SearchHit& h : hits) names.push_back(h.path.filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Following linked_sub would report LIB.RS a second time, and link.rs would repeat main.rs.
TEST(SearchWorker, NameMaskIgnoresCaseAndSkipsLinksAndFolders) {
  qmtest::TempDir dir;
  put_search_file(dir / "main.rs", "x");
  put_search_file(dir / "sub/LIB.RS", "x");
  put_search_file(dir / "sub/lib.rs.bak", "x");
  fs::create_directory(dir / "folder.rs");
  fs::create_symlink(dir / "main.rs", dir / "link.rs");
  fs::create_directory_symlink(dir / "sub", dir / "linked_sub");
  SearchOptions o;
  o.root = dir.path();
  o.name_mask = "*.rs";
  SearchRun run = run_search_now(o);
  EXPECT_EQ(names_of(run.hits), (std::vector<std::string>{"LIB.RS", "main.rs"}));
  ASSERT_TRUE(run.done);
  // lib.rs.bak is not counted: a file whose name fails the mask is not examined.
  EXPECT_EQ(run.done->files_examined, 2u);
  EXPECT_EQ(run.done->hits, 2u);
  for (const SearchHit& h : run.hits) {
    EXPECT_FALSE(h.line);
    EXPECT_FALSE(h.line_text);
  }
  // names_of compares file names alone; this checks that a hit carries the full path with its
  // subfolder.
  EXPECT_EQ(run.hits.size() == 2 ? (dir / "sub/LIB.RS") : fs::path(),
            std::find_if(run.hits.begin(), run.hits.end(), [](auto& h) { return h.path.filename() == "LIB.RS"; })->path);
}

TEST(SearchWorker, ProgressEveryThirtyFilesBeforeTheThirtiethHit) {
  for (int count : {29, 30}) {
    qmtest::TempDir dir;
    for (int i = 0; i < count; ++i) put_search_file(dir / ("f" + std::to_string(i)), "");
    // With neither a mask nor content every file is a hit, so hits and examined files go up
    // together.
    SearchRun run = run_search_now(SearchOptions{dir.path(), std::nullopt, std::nullopt, false, false});
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.done_count, 1u);
    EXPECT_EQ(run.done->files_examined, static_cast<uint64_t>(count));
    if (count == 29) {
      EXPECT_TRUE(run.progress.empty());
    } else {
      ASSERT_EQ(run.progress, std::vector<uint64_t>{30});
      // 29 hits before the Progress means that the thirtieth file is counted and reported first,
      // and its own hit follows.
      EXPECT_EQ(run.progress_before_hit[0], 29u);
    }
  }
}

TEST(SearchWorker, ContentHitsCarryLineNumbersAndTrimmedText) {
  qmtest::TempDir dir;
  const std::string long_line = std::string(500, 'x') + " hello";
  put_search_file(dir / "a.txt", "first\r\n    hello world    \r\nno\r\n" + long_line + "\nhello\n");
  SearchRun run = run_search_now(content_search(dir.path(), "hello"));
  ASSERT_EQ(run.hits.size(), 3u);
  EXPECT_EQ(run.hits[0].line, 2u);
  EXPECT_EQ(run.hits[0].line_text, "hello world");
  EXPECT_EQ(run.hits[1].line, 4u);
  EXPECT_EQ(run.hits[1].line_text, std::string(200, 'x'));
  EXPECT_EQ(run.hits[2].line, 5u);
  EXPECT_EQ(run.hits[2].line_text, "hello");
  EXPECT_EQ(run.done->files_examined, 1u);
}

// Each é is two bytes, so the line has 600 and the expected text 400; a cut at 200 bytes would
// keep 100 characters.
TEST(SearchWorker, CutCountsCharactersNotBytes) {
  qmtest::TempDir dir;
  std::string line;
  for (int i = 0; i < 300; ++i) line += "é";
  put_search_file(dir / "u.txt", line + "\n");
  SearchRun run = run_search_now(content_search(dir.path(), "é"));
  ASSERT_EQ(run.hits.size(), 1u);
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "é";
  EXPECT_EQ(run.hits[0].line_text, expected);
}

TEST(SearchWorker, InvalidUtf8FilesAreExaminedButNeverHit) {
  qmtest::TempDir dir;
  // The length of 12 keeps the NULs in the string. They stand between the letters, so the bytes of
  // hello are never next to each other.
  put_search_file(dir / "utf16.txt", std::string("h\0e\0l\0l\0o\0\n\0", 12));
  // The lone byte 0xE9 is not UTF-8, and it comes after the match on the same line.
  put_search_file(dir / "latin1.txt", "hello caf\xe9\n");
  // The bad byte lies far past the first read step, after a hit.
  put_search_file(dir / "late.txt", "hello\n" + std::string(kSearchReadStep * 2, 'a') + "\xff\n");
  put_search_file(dir / "good.txt", "hello\n");
  SearchRun run = run_search_now(content_search(dir.path(), "hello"));
  EXPECT_EQ(names_of(run.hits), std::vector<std::string>{"good.txt"});
  EXPECT_EQ(run.done->files_examined, 4u);
}

TEST(SearchWorker, CaseRulesOfPlainAndRegexContent) {
  qmtest::TempDir dir;
  put_search_file(dir / "c.txt", "foo\nFOO\nFoo\nfn main\n  fn x\nÉTÉ\n");
  auto lines = [&](SearchOptions o) {
    std::vector<uint32_t> out;
    for (auto& h : run_search_now(o).hits) out.push_back(*h.line);
    return out;
  };
  EXPECT_EQ(lines(content_search(dir.path(), "Foo")), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(lines(content_search(dir.path(), "Foo", false, true)), (std::vector<uint32_t>{3}));
  EXPECT_EQ(lines(content_search(dir.path(), "^fn ", true)), (std::vector<uint32_t>{4}));
  EXPECT_EQ(lines(content_search(dir.path(), "été")), (std::vector<uint32_t>{6}));
  EXPECT_EQ(lines(content_search(dir.path(), "o$", true, true)), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(lines(content_search(dir.path(), "\\Afn", true)), (std::vector<uint32_t>{4}));
  EXPECT_EQ(lines(content_search(dir.path(), "  ")), (std::vector<uint32_t>{5}));
}

TEST(SearchWorker, PatternsMatchingAnEmptyLineFindItAndEnd) {
  struct Case {
    const char* content;
    const char* pattern;
    std::vector<uint32_t> lines;
  };
  const Case cases[] = {
      {"a\n\nb\n  \n", "^$", {2}},
      {"a\n\nb\n  \n", "^\\s*$", {2, 4}},
      {"a\nb\n", "^$", {}},
      {"a\nb", "^\\s*$", {}},
      {"\n", "^$", {1}},
      {"a\r\n\r\nb\r\n", "^$", {2}},
      {"x\n\n\n", "x*", {1, 2, 3}},
      {"abc\nxyc\r\nq\rc\n\r\n\nend c\r\n", "^$", {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " in " << testing::PrintToString(std::string(c.content)));
    qmtest::TempDir dir;
    put_search_file(dir / "f.txt", c.content);
    // An empty match does not move the search forward by itself, so a mistake there could loop
    // forever; hence the run with a time limit.
    std::optional<SearchRun> run = run_search_bounded(content_search(dir.path(), c.pattern, true));
    ASSERT_TRUE(run) << "the search never ended";
    std::vector<uint32_t> lines;
    for (const SearchHit& h : run->hits) lines.push_back(*h.line);
    EXPECT_EQ(lines, c.lines);
    // The count in Done has to agree with the hits actually sent, one for each matching line.
    EXPECT_EQ(run->done->hits, c.lines.size());
  }
}

TEST(SearchWorker, CaseBlindPlainTextFindsLinesAmongAccentedOnes) {
  qmtest::TempDir dir;
  // Accented lines spread over several read steps, some of them hits: the
  // Kelvin sign lower-cases to an ASCII k, the dotted capital I to i and a
  // combining dot.
  std::string text;
  std::vector<uint32_t> expected;
  for (uint32_t line = 1; text.size() < 3 * kSearchReadStep; ++line) {
    std::string row = "plain ascii row " + std::to_string(line);
    switch (line % 500) {
      case 7: row += " café"; break;
      case 11: row += " déjà vu OK"; expected.push_back(line); break;
      case 13: row += " LOO\u212A at the Kelvin sign"; expected.push_back(line); break;
      case 17: row += " ok"; expected.push_back(line); break;
      case 19: row += " o"; break;  // the needle would straddle the line end
      case 23: row += " \u0130"; break;
    }
    text += row + "\n";
  }
  text += "k tail without accent or line end: Ok";
  // The tail has no line feed, so its number is the count of line feeds plus one.
  expected.push_back(static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n') + 1));
  put_search_file(dir / "mixed.log", text);
  std::vector<uint32_t> found;
  for (const SearchHit& h : run_search_now(content_search(dir.path(), "ok")).hits) found.push_back(*h.line);
  // Compared unsorted: hits within a file must come in line order.
  EXPECT_EQ(found, expected);
  // A needle that is not ASCII itself: the dotted capital I's lines only.
  found.clear();
  for (const SearchHit& h : run_search_now(content_search(dir.path(), "I\u0307")).hits) found.push_back(*h.line);
  ASSERT_FALSE(found.empty());
  for (uint32_t line : found) EXPECT_EQ(line % 500, 23u);
}

TEST(SearchWorker, CancelStopsInsideAFileThatTakesLongToRead) {
  qmtest::TempDir dir;
  // A terabyte of zeros without a line feed, sparse: reading it would take
  // minutes.
  const fs::path huge = dir / "huge.bin";
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The outcome is kept so that the descriptor is closed before the test may skip. off_t is
    // shifted rather than int, which is too narrow for 1 << 40.
    const bool sized = ::ftruncate(fd, off_t{1} << 40) == 0;
    ::close(fd);
    if (!sized) GTEST_SKIP() << "this file system holds no sparse terabyte";
  }
  SearchJob job = start_search(content_search(dir.path(), "needle"));
  // Waits until the worker is reading the file; a cancel set earlier could stop it before it got
  // inside.
  ASSERT_TRUE(qmtest::wait_until_reading(huge));
  job.cancel->store(true);
  std::optional<ev::Done> done;
  // Reading a terabyte would outlast this wait, so a Done in time shows that the flag is checked
  // within a file, even with no line end to pause at.
  const bool ended = qmtest::eventually([&] {
    while (auto got = job.events.try_recv())
      if (auto* d = std::get_if<ev::Done>(&*got.value)) done = *d;
    return done.has_value();
  });
  ASSERT_TRUE(ended) << "Cancel was not seen inside the file";
  EXPECT_EQ(done->hits, 0u);
}

TEST(SearchWorker, RegexEndAnchorsOverMixedLineEndsAcrossSteps) {
  // LF and CRLF lines and a lone CR inside a line, many read steps long.
  const std::string block = "abc\nxyc\r\nq\rc\n\r\n\nend c\r\n";
  std::string text;
  std::vector<uint32_t> c_end, empty;
  for (uint32_t first = 1; text.size() < 3 * kSearchReadStep; first += 6) {
    text += block;
    for (uint32_t k : {0u, 1u, 2u, 5u}) c_end.push_back(first + k);
    for (uint32_t k : {3u, 4u}) empty.push_back(first + k);
  }
  qmtest::TempDir dir;
  put_search_file(dir / "mixed.txt", text);
  auto lines = [&](const char* pattern) {
    std::vector<uint32_t> out;
    for (const SearchHit& h : run_search_now(content_search(dir.path(), pattern, true)).hits) out.push_back(*h.line);
    return out;
  };
  EXPECT_EQ(lines("c$"), c_end);
  EXPECT_EQ(lines("^$"), empty);
}

TEST(SearchWorker, RegexEndAnchorWorksWithCrlfLines) {
  qmtest::TempDir dir;
  put_search_file(dir / "w.txt", "abc\r\nxyz\r\n");
  SearchRun run = run_search_now(content_search(dir.path(), "c$", true));
  ASSERT_EQ(run.hits.size(), 1u);
  EXPECT_EQ(run.hits[0].line, 1u);
}

// The file contains a bracket, so falling back to a plain search would show up as a hit. Done
// comes in spite of the error and carries it. Searched as plain text, the same bracket is not a
// pattern and gives no error.
TEST(SearchWorker, InvalidPatternReportsTheErrorAndFindsNothing) {
  qmtest::TempDir dir;
  put_search_file(dir / "a.txt", "(\n");
  SearchOptions o = content_search(dir.path(), "(", true);
  EXPECT_TRUE(search_pattern_error(o));
  SearchRun run = run_search_now(o);
  EXPECT_TRUE(run.hits.empty());
  ASSERT_TRUE(run.done);
  EXPECT_TRUE(run.done->error);
  EXPECT_FALSE(search_pattern_error(content_search(dir.path(), "(", false)));
}

TEST(SearchWorker, LinesAcrossReadStepsAndOverlongLines) {
  qmtest::TempDir dir;
  // A match straddling the first step's end, then a line beyond the limit
  // matching only past it, then a normal hit whose number must still be right.
  std::string text(kSearchReadStep - 3, 'a');
  text += "needle\n";
  text += std::string(kSearchLineLimit + 2 * kSearchReadStep, 'b') + "needle\n";
  text += "x needle\n";
  put_search_file(dir / "big.txt", text);
  SearchRun run = run_search_now(content_search(dir.path(), "needle"));
  ASSERT_EQ(run.hits.size(), 2u) << run.hits[1].line.value_or(0) << " " << run.hits[1].line_text->substr(0, 20);
  EXPECT_EQ(run.hits[0].line, 1u);
  EXPECT_EQ(run.hits[1].line, 3u);
  EXPECT_EQ(run.hits[1].line_text, "x needle");
}

TEST(SearchWorker, NeverOpensPipes) {
  qmtest::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  put_search_file(dir / "a.txt", "hi\n");
  // A worker that opened the pipe for reading would block here forever.
  SearchRun run;
  // The second function opens the pipe's writing end, which releases a reader waiting in open.
  // With O_NONBLOCK that open fails instead of waiting when there is no reader, hence the check of
  // fd.
  EXPECT_TRUE(qmtest::returns_within([&] { run = run_search_now(content_search(dir.path(), "hi")); },
                                     [&] { int fd = ::open((dir / "pipe").c_str(), O_WRONLY | O_NONBLOCK); if (fd >= 0) ::close(fd); }));
  EXPECT_EQ(names_of(run.hits), std::vector<std::string>{"a.txt"});
}

// The walk only opens names it listed as files; the open itself refuses
// anything else that stands under the name by then.
TEST(SearchOpen, OnlyARegularFileIsOpened) {
  qmtest::TempDir dir;
  put_search_file(dir / "a.txt", "hi\n");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // The link leads to a regular file that can be opened, so it is refused for being a link and not
  // for what it points to.
  ASSERT_EQ(::symlink("a.txt", (dir / "link").c_str()), 0);
  fs::create_directory(dir / "folder");
  struct Case {
    const char* name;
    bool opened;
  };
  for (const Case& c : {Case{"a.txt", true}, Case{"pipe", false}, Case{"link", false}, Case{"folder", false},
                        Case{"missing", false}}) {
    const std::string path = (dir / c.name).string();
    int fd = -1;
    // An open that waits on the pipe for a writer would fail this check; the second function is
    // there to supply one.
    EXPECT_TRUE(qmtest::returns_within([&] { fd = open_regular(path); }, [&] { qmtest::open_fifo_writer(path); }))
        << c.name << ": the open waited";
    EXPECT_EQ(fd >= 0, c.opened) << c.name;
    if (fd >= 0) ::close(fd);
  }
}

TEST(SearchWorker, CancelStopsRightAfterTheNextHit) {
  qmtest::TempDir dir;
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "match\n";
  put_search_file(dir / "m.txt", many);
  // The cancel is set before the worker runs (on this thread): set after a
  // started job, it could come once the worker had found every line.
  auto [sender, receiver] = quillops::channel<SearchEvent>();
  std::atomic<bool> cancel{true};
  search_worker(content_search(dir.path(), "match"), sender, cancel);
  std::optional<ev::Done> done;
  uint64_t hits = 0;
  while (auto got = receiver.try_recv()) {
    if (std::holds_alternative<ev::Hit>(*got.value)) ++hits;
    if (auto* d = std::get_if<ev::Done>(&*got.value)) done = *d;
  }
  ASSERT_TRUE(done);
  // Either no hit or one is accepted: the worker may see the flag before or just after the first
  // of the 1000 matching lines.
  EXPECT_LE(hits, 1u);
  // Done must count what was sent, not what the file holds.
  EXPECT_EQ(done->hits, hits);
}

// A root that does not exist still produces a Done, so a reader waiting for the end is not left
// hanging.
TEST(SearchWorker, MissingRootEndsWithNothing) {
  qmtest::TempDir dir;
  SearchRun run = run_search_now(SearchOptions{dir / "missing", std::nullopt, std::nullopt, false, false});
  ASSERT_TRUE(run.done);
  EXPECT_EQ(run.done->files_examined, 0u);
  EXPECT_TRUE(run.hits.empty());
}

}  // namespace

// Another file system, or a bind mount, inside the searched folder is not
// entered, as a junction is not; an ordinary folder beside it is.
TEST(SearchWorker, AMountInsideTheTreeIsNotEntered) {
  qmtest::TempDir dir;
  put_search_file(dir.path() / "a.txt", "x");
  put_search_file(dir.path() / "plain/b.txt", "x");
  qmtest::ScopedMount tmpfs("tmpfs", dir.path() / "mnt", "tmpfs", 0);
  // Binds the searched folder into itself. It is the same file system, so comparing device numbers
  // would not reveal it, and entering it would list a.txt again under plain/self.
  qmtest::ScopedMount loop(dir.path().c_str(), dir.path() / "plain/self", nullptr, MS_BIND);
  // Without the mounts, inside.txt would land in an ordinary folder and rightly be found, so the
  // check would mean nothing.
  if (!tmpfs.mounted() || !loop.mounted()) GTEST_SKIP() << "mounting needs root";
  // Written after mounting, so that the file lies in the tmpfs and not in the folder underneath
  // it.
  put_search_file(dir.path() / "mnt/inside.txt", "x");
  SearchOptions options;
  options.root = dir.path();
  SearchRun run = run_search_now(options);
  std::vector<std::string> names;
  // Relative paths rather than file names, so that the same file reached through the bind mount
  // would stand out.
  for (const SearchHit& h : run.hits) names.push_back(fs::relative(h.path, dir.path()).string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "plain/b.txt"}));
  ASSERT_TRUE(run.done);
  EXPECT_EQ(run.done->files_examined, 2u);
}

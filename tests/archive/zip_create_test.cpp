/*
 * Packs real files and folders into zip archives and checks the result from three sides: the
 * messages the job sent, what the project's own reader lists, and whether unzip, 7-Zip and Python
 * accept the file. Most tests go through compress, which runs a job, drains its channel and
 * returns a Summary. The rest cover what happens around the packing: cancellation, a full disk,
 * leftover temporary files, the order of flush and rename, and the encoding of entry names. Each
 * test works in a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

#include "archive/archive_extract_whole.h"
#include "archive/archive_list.h"
#include "archive_test_support.h"
#include "library_language.h"
#include "temp_dir.h"
#include "archive/zip_create.h"
#include "sync_trace.h"
#include "ops_test_util.h"

using namespace quillmoor;
using archtest::run_tool;
using archtest::snapshot;
using archtest::Summary;
using qmtest::TempDir;
namespace fs = std::filesystem;

namespace {

// The default limit is the largest value a 32-bit size field can hold. Tests pass a smaller one to
// reach the too-large path without a file of several gigabytes.
Summary compress(std::vector<fs::path> paths, const fs::path& archive, uint64_t max_entry = 0xFFFFFFFFull,
                 bool cancel_first = false) {
  auto [handle, ends] = quillops::make_operation_channels("t");
  // Queued before the job starts, so the request is already waiting when the job first looks at
  // its control channel.
  if (cancel_first) handle.control.send(quillops::control::Cancel{});
  compress_zip_job(std::move(paths), archive, std::move(ends.progress), std::move(ends.control), max_entry);
  return archtest::summarise(archtest::drain(handle.progress));
}

// A listing that fails is reported as a test failure and gives an empty vector, so a caller that
// expects no entries cannot pass by mistake.
std::vector<std::string> listed(const fs::path& archive) {
  auto loc = read_archive_entries(archive, 1);
  EXPECT_TRUE(loc) << loc.error();
  std::vector<std::string> out;
  if (loc)
    for (const auto& e : loc->entries) out.push_back(e.name);
  return out;
}

// Looks only at dir itself, not at folders below it; callers pass the folder that holds the
// archive or the extracted file.
bool leftovers(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().ends_with(".qm-tmp")) return true;
  return false;
}

}  // namespace

TEST(ZipCreate, PlanNamesStartAtTheSelectionAndFoldersPrecedeTheirContents) {
  TempDir t;
  fs::create_directories(t / "docs/old");
  qmtest::write_file(t / "docs/a.txt", "a");
  qmtest::write_file(t / "notes.txt", "n");
  // The trailing slash on docs/ matters: std::filesystem gives such a path an empty filename, yet
  // the entry must still be called "docs/".
  auto plan = plan_zip_entries({t / "notes.txt", t / "docs/"});
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan[0], (ZipPlanItem{t / "notes.txt", "notes.txt", false}));
  EXPECT_EQ(plan[1], (ZipPlanItem{t / "docs/", "docs/", true}));
  // Directory iteration has no fixed order, so the two entries below docs are compared as a set,
  // while the positions of the selected items are checked exactly.
  std::set<std::string> rest{plan[2].entry_name, plan[3].entry_name};
  EXPECT_EQ(rest, (std::set<std::string>{"docs/a.txt", "docs/old/"}));
  // The root has no last component that could name an entry, so nothing is planned for it.
  EXPECT_TRUE(plan_zip_entries({"/"}).empty());
}

TEST(ZipCreate, WritesAnArchiveThatPeersAcceptWithOneUtcTime) {
  TempDir t;
  archtest::make_sample_tree(t / "src");
  qmtest::write_file(t / "src/docs/big.bin", std::string(300000, 'z'));
  std::vector<fs::path> sel;
  // The children of src are selected rather than src itself, so entry names start one level lower
  // and the unpacked tree can be compared directly with src.
  for (const auto& e : fs::directory_iterator(t / "src")) sel.push_back(e.path());
  const int64_t before = std::time(nullptr);
  Summary s = compress(sel, t / "out.zip");
  EXPECT_EQ(s.errors, 0u);
  EXPECT_EQ(s.done, s.progress);
  EXPECT_EQ(run_tool({"unzip", "-tq", (t / "out.zip").string()}), 0);
  EXPECT_EQ(run_tool({"7zz", "t", (t / "out.zip").string()}), 0);
  fs::create_directories(t / "unzipped");
  ASSERT_EQ(run_tool({"unzip", "-q", (t / "out.zip").string(), "-d", (t / "unzipped").string()}), 0);
  EXPECT_EQ(snapshot(t / "unzipped"), snapshot(t / "src"));
  auto loc = read_archive_entries(t / "out.zip", 1);
  ASSERT_TRUE(loc);
  // Zip's basic time field counts in steps of two seconds, so the lower bound is rounded down to
  // an even second: a start at 1001 gives 1000.
  const uint64_t expected = 116444736000000000ULL + static_cast<uint64_t>(before - before % 2) * 10000000ULL;
  for (const auto& e : loc->entries) {
    ASSERT_TRUE(e.modified);
    EXPECT_GE(*e.modified, expected) << e.name;
    // One second is 10000000 units here, so the packing may take its time stamp up to four seconds
    // after the rounded start.
    EXPECT_LE(*e.modified, expected + 40000000ULL) << e.name;
    // All entries share one time, taken for the run as a whole and not from the individual source
    // files.
    EXPECT_EQ(*e.modified, *loc->entries.front().modified);
  }
  EXPECT_FALSE(leftovers(t.path()));
}

TEST(ZipCreate, UnreadableSourcesAreItemErrorsNotEmptyEntries) {
  TempDir t;
  fs::create_directories(t / "docs");
  qmtest::write_file(t / "docs/a.txt", "a");
  fs::create_symlink("missing-target", t / "docs/dangling");
  // Opening a pipe for reading normally blocks until a writer appears, so a job that opened this
  // one like a regular file would hang the test.
  ASSERT_EQ(::mkfifo((t / "docs/pipe").c_str(), 0600), 0);
  Summary s = compress({t / "docs", t / "gone.txt"}, t / "o.zip");
  // The three errors are the dangling link, the pipe and the missing gone.txt; the two items done
  // are the docs folder and a.txt.
  EXPECT_EQ(s.errors, 3u);
  EXPECT_EQ(s.done, 2u);
  EXPECT_EQ(s.finished, 1u);
  for (const auto& text : s.error_texts) EXPECT_TRUE(text.starts_with("i/o error: ")) << text;
  auto names = listed(t / "o.zip");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"docs", "docs/a.txt"}));
  EXPECT_EQ(run_tool({"unzip", "-tq", (t / "o.zip").string()}), 0);
}

TEST(ZipCreate, TooLargeEntryIsTakenBackAndTheArchiveStaysValid) {
  TempDir t;
  qmtest::write_file(t / "small.txt", "small");
  qmtest::write_file(t / "large.bin", std::string(70000, 'L'));
  qmtest::write_file(t / "after.txt", "after");
  // Only large.bin, with 70000 bytes, is over the limit of 65536. It stands between two small
  // files so that after.txt shows the archive can still be extended once the refused entry has
  // been removed.
  Summary s = compress({t / "small.txt", t / "large.bin", t / "after.txt"}, t / "o.zip", 65536);
  EXPECT_EQ(s.done, 2u);
  EXPECT_EQ(s.error_texts, std::vector<std::string>{"i/o error: Large file option has not been set"});
  EXPECT_EQ(s.error_paths, std::vector<fs::path>{t / "large.bin"});
  EXPECT_EQ(listed(t / "o.zip"), (std::vector<std::string>{"small.txt", "after.txt"}));
  EXPECT_EQ(run_tool({"unzip", "-tq", (t / "o.zip").string()}), 0);
  EXPECT_EQ(run_tool({"7zz", "t", (t / "o.zip").string()}), 0);
}

// A full disk refuses the archive, not the readable file being added: the
// error names the archive.
TEST(ZipCreate, AFullDiskIsNamedByTheArchive) {
  TempDir t;
  opstest::TmpfsMount disk("256k");
  QM_REQUIRE_TMPFS(disk);
  std::mt19937 random(7);
  // One mebibyte of random bytes hardly compresses, so it cannot fit into the 256k file system.
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  qmtest::write_file(t / "noise.bin", noise);
  const fs::path archive = disk.path() / "o.zip";
  Summary s = compress({t / "noise.bin"}, archive);
  // Texts and paths are filled in pairs; checking the sizes first keeps the two index accesses
  // below within bounds.
  ASSERT_EQ(s.error_paths.size(), s.error_texts.size());
  ASSERT_FALSE(s.error_paths.empty());
  EXPECT_EQ(s.error_paths[0], archive);
  EXPECT_EQ(s.error_texts[0], "i/o error: No space left on device (os error 28)");
}

TEST(ZipCreate, CancelKeepsAnExistingArchiveAndLeavesNoTemporaryFile) {
  TempDir t;
  qmtest::write_file(t / "a.txt", "a");
  // Deliberately not a zip file: any attempt to open or extend it in place would change these
  // bytes, which the test compares afterwards.
  qmtest::write_file(t / "o.zip", "the user's old archive");
  Summary s = compress({t / "a.txt"}, t / "o.zip", 0xFFFFFFFFull, true);
  EXPECT_TRUE(s.cancelled_last);
  EXPECT_EQ(s.finished, 0u);
  EXPECT_EQ(qmtest::read_file(t / "o.zip"), "the user's old archive");
  EXPECT_FALSE(leftovers(t.path()));
}

TEST(ZipCreate, CancelAfterTheFirstItemsLeavesAValidSmallerArchive) {
  TempDir t;
  std::mt19937 rng(7);
  std::string noise(1 << 20, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  std::vector<fs::path> sel;
  for (int i = 0; i < 5; ++i) {
    fs::path p = t / ("f" + std::to_string(i));
    // Only f1 is large; the other four hold a few bytes each.
    qmtest::write_file(p, i == 1 ? noise : "small");
    sel.push_back(p);
  }
  auto [handle, ends] = quillops::make_operation_channels("t");
  // The cancel comes while f1, the large one, is the last item packed: the
  // worker sees it before f2.
  compress_zip_job(sel, t / "o.zip", std::move(ends.progress), std::move(ends.control), 0xFFFFFFFFull,
                   [&](uint64_t done) {
                     // The callback runs inside the job, so the request is sent at a known point
                     // and the test needs no timing: after two items, with three still to come.
                     if (done == 2) handle.control.send(quillops::control::Cancel{});
                   });
  Summary s = archtest::summarise(archtest::drain(handle.progress));
  EXPECT_TRUE(s.cancelled_last);
  // A cancelled run ends with Cancelled in place of Finished, even though it leaves an archive
  // behind.
  EXPECT_EQ(s.finished, 0u);
  EXPECT_EQ(s.progress_paths, (std::vector<fs::path>{sel[0], sel[1]}));
  // The archive holds exactly the items reported before the cancel.
  EXPECT_EQ(listed(t / "o.zip"), (std::vector<std::string>{"f0", "f1"}));
  EXPECT_EQ(run_tool({"unzip", "-tq", (t / "o.zip").string()}), 0);
  EXPECT_FALSE(leftovers(t.path()));
}

TEST(ZipCreate, ReplacesAnExistingArchiveOnlyWhenTheRunCompletes) {
  TempDir t;
  qmtest::write_file(t / "a.txt", "a");
  // The old content is not a zip file, so a listing with just a.txt shows that it was replaced and
  // not added to.
  qmtest::write_file(t / "o.zip", "old");
  Summary s = compress({t / "a.txt"}, t / "o.zip");
  EXPECT_EQ(s.done, 1u);
  EXPECT_EQ(listed(t / "o.zip"), std::vector<std::string>{"a.txt"});
}

TEST(ZipCreate, ArchiveThatCannotBeCreatedIsOneError) {
  TempDir t;
  qmtest::write_file(t / "a.txt", "a");
  Summary s = compress({t / "a.txt"}, t / "no/such/folder/o.zip");
  EXPECT_EQ(s.item_errors, 1u);
  // The error names the archive rather than a.txt, and it is the only one: the job gives up
  // instead of reporting each source as well.
  EXPECT_EQ(s.error_paths, std::vector<fs::path>{t / "no/such/folder/o.zip"});
  EXPECT_EQ(s.error_texts, std::vector<std::string>{"No such file or directory (os error 2)"});
  EXPECT_EQ(s.done, 0u);
  EXPECT_EQ(s.errors, 1u);
}

TEST(ZipCreate, StarterTitleFollowsTheLanguage) {
  TempDir t;
  qmtest::ScopedLibraryLanguage language(1);
  auto h = start_compress_zip({}, t / "e.zip");
  EXPECT_EQ(h.title, "Compression in progress");
  // Draining also waits for the worker, since it returns only when the sending end is gone. The
  // archive must not be read before that.
  EXPECT_EQ(archtest::summarise(archtest::drain(h.progress)).finished, 1u);
  // An empty selection still produces an archive without entries, and 7-Zip has to accept it too.
  EXPECT_TRUE(listed(t / "e.zip").empty());
  EXPECT_EQ(run_tool({"7zz", "t", (t / "e.zip").string()}), 0);
}

// A run killed before its rename leaves ".name.qm-tmp"; the next run for the
// same archive takes it over, an extraction likewise for each entry's file.
TEST(ZipCreate, TheLeftoverOfAKilledRunIsTakenOverByTheNext) {
  TempDir t;
  qmtest::write_file(t / "a.txt", "a");
  // The name is the archive's own with a leading dot and the suffix, so this run meets the old
  // file exactly where it wants to write.
  qmtest::write_file(t / ".out.zip.qm-tmp", "PK half of a killed run");
  Summary s = compress({t / "a.txt"}, t / "out.zip");
  EXPECT_EQ(s.errors, 0u);
  EXPECT_EQ(listed(t / "out.zip"), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(leftovers(t.path()));

  fs::create_directories(t / "dest");
  // The same pattern applied to the entry a.txt inside the destination folder.
  qmtest::write_file(t / "dest" / ".a.txt.qm-tmp", "half");
  auto [handle, ends] = quillops::make_operation_channels("t");
  extract_archive_job(t / "out.zip", t / "dest", std::move(ends.progress), std::move(ends.control));
  Summary x = archtest::summarise(archtest::drain(handle.progress));
  EXPECT_EQ(x.errors, 0u);
  EXPECT_EQ(qmtest::read_file(t / "dest" / "a.txt"), "a");
  EXPECT_FALSE(leftovers(t / "dest"));
}

// The new archive reaches the disk before it takes the old one's name: a
// crash right after the rename never leaves a name on an archive whose
// data was still only in memory.
TEST(ZipCreate, TheNewArchiveIsFlushedBeforeItReplacesTheOldOne) {
  TempDir t;
  qmtest::write_file(t / "a.txt", "a");
  qmtest::write_file(t / "o.zip", "old");
  // Has to exist before the job starts, or the events of the run would not be recorded.
  opstest::SyncTrace trace;
  Summary s = compress({t / "a.txt"}, t / "o.zip");
  ASSERT_EQ(s.errors, 0u);
  const std::vector<opstest::SyncEvent> events = trace.events();
  struct stat st {};
  // A rename keeps the file's identity, so the stat of the finished o.zip also matches events
  // recorded while the file still had its temporary name.
  ASSERT_EQ(::stat((t / "o.zip").c_str(), &st), 0);
  auto named = opstest::find_event(events, 0, [&](const opstest::SyncEvent& e) {
    return e.kind == opstest::SyncEvent::Named && opstest::same(e, st) && e.name == "o.zip";
  });
  ASSERT_TRUE(named) << opstest::describe(events);
  auto flushed = opstest::find_event(events, 0, [&](const opstest::SyncEvent& e) {
    return e.kind == opstest::SyncEvent::FlushFile && opstest::same(e, st);
  });
  ASSERT_TRUE(flushed) << "the archive was never flushed\n" << opstest::describe(events);
  // Both values are positions in the one event list, so the smaller one happened first.
  EXPECT_LT(*flushed, *named) << opstest::describe(events);
}

// A name outside ASCII carries the UTF-8 flag (bit 11) in both headers, so
// that readers which do not guess the code page read it right.
TEST(ZipCreate, NamesOutsideAsciiCarryTheUtf8Flag) {
  TempDir t;
  qmtest::write_file(t / "été ☃.txt", "snow");
  qmtest::write_file(t / "plain.txt", "p");
  Summary s = compress({t / "été ☃.txt", t / "plain.txt"}, t / "n.zip");
  ASSERT_EQ(s.errors, 0u);
  const std::string bytes = qmtest::read_file(t / "n.zip");
  // Returns the flag word of the first header that carries the given name, or -1 if there is none.
  // Comparing the name also skips places where the signature bytes merely occur by chance.
  auto flags_of = [&](std::string_view signature, size_t flags_at, const std::string& name) -> int {
    for (size_t p = bytes.find(signature); p != std::string::npos; p = bytes.find(signature, p + 1)) {
      // The third signature byte tells the two kinds apart: the name follows 30 fixed bytes in a
      // local header and 46 in a central one.
      const size_t name_at = signature[2] == '\x03' ? p + 30 : p + 46;
      if (bytes.compare(name_at, name.size(), name) != 0) continue;
      // The word is stored with its low byte first, so the bytes 00 08 give 0x0800, which is bit
      // 11.
      return static_cast<unsigned char>(bytes[p + flags_at]) | static_cast<unsigned char>(bytes[p + flags_at + 1]) << 8;
    }
    return -1;
  };
  const std::string name = "été ☃.txt";
  const int local = flags_of(std::string_view("PK\x03\x04", 4), 6, name);
  const int central = flags_of(std::string_view("PK\x01\x02", 4), 8, name);
  // Checked before the bit tests because -1 has all bits set and would pass them.
  ASSERT_GE(local, 0);
  ASSERT_GE(central, 0);
  EXPECT_NE(local & 0x800, 0);
  EXPECT_NE(central & 0x800, 0);
}

namespace {

struct NameCase {
  const char* label;
  std::string name;  // the bytes of the local name
  bool utf8_flag;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class ZipNameEncodings : public ::testing::TestWithParam<NameCase> {};

// Bit 11 only where the name is UTF-8: other readers then take a Latin-1
// name as the bytes it is instead of refusing the whole archive.
TEST_P(ZipNameEncodings, OtherReadersReadWhatWeWrite) {
  const NameCase& c = GetParam();
  TempDir t;
  fs::create_directories(t / "src/folder");
  // Linux takes a file name as plain bytes, so a Latin-1 name can be created as it stands.
  qmtest::write_file(t / "src/folder" / c.name, "content");
  qmtest::write_file(t / "src/plain.txt", "p");
  const fs::path archive = t / "n.zip";
  Summary s = compress({t / "src/folder", t / "src/plain.txt"}, archive);
  ASSERT_EQ(s.errors, 0u) << ::testing::PrintToString(s.error_texts);

  // Python's zipfile decodes a flagged name as UTF-8 and raises on bytes that are not.
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1]) as z:\n"
      "    assert z.testzip() is None\n"
      "    for i in z.infolist():\n"
      "        raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
      "        sys.stdout.buffer.write(b'%d ' % (i.flag_bits & 0x800) + raw + b'\\0')\n";
  // The script turns each name back into its stored bytes, using cp437 where the flag is clear
  // because that is how zipfile decoded it. Each record is the masked flag, a space, the bytes and
  // a NUL.
  const std::string py = archtest::tool_output({"/usr/bin/python3", "-c", script, archive.string()});
  const std::string entry = "folder/" + c.name;
  // The closing NUL makes the match cover the whole name. It is added as a one-character string,
  // since a NUL inside a literal would end it early.
  EXPECT_NE(py.find((c.utf8_flag ? "2048 " : "0 ") + entry + std::string(1, '\0')), std::string::npos)
      << ::testing::PrintToString(py);
  EXPECT_NE(py.find("0 plain.txt" + std::string(1, '\0')), std::string::npos) << ::testing::PrintToString(py);

  EXPECT_EQ(run_tool({"unzip", "-tq", archive.string()}), 0);
  const std::string zipinfo = archtest::tool_output({"unzip", "-Z", "-1", archive.string()});
  EXPECT_NE(zipinfo.find("plain.txt\n"), std::string::npos) << zipinfo;
  // How a tool prints an unflagged name outside ASCII depends on the code page it assumes, so the
  // exact name is required only where the flag settles it.
  if (c.utf8_flag) {
    EXPECT_NE(zipinfo.find(entry + "\n"), std::string::npos) << zipinfo;
  }
  EXPECT_EQ(run_tool({"7zz", "t", archive.string()}), 0);
  // The switch makes 7-Zip print in UTF-8 whatever the locale of the test run, so the output can
  // be compared with the name's bytes.
  const std::string seven = archtest::tool_output({"7zz", "l", "-slt", "-ba", "-sccUTF-8", archive.string()});
  EXPECT_NE(seven.find("Path = plain.txt\n"), std::string::npos) << seven;
  if (c.utf8_flag) {
    EXPECT_NE(seven.find("Path = " + entry + "\n"), std::string::npos) << seven;
  }

  // Our own reader gives the name back as the bytes it was, no stand-in
  // character, and extraction writes the same name again.
  auto names = listed(archive);
  EXPECT_EQ(names, (std::vector<std::string>{"folder", entry, "plain.txt"}));
  auto [handle, ends] = quillops::make_operation_channels("t");
  extract_archive_job(archive, t / "back", std::move(ends.progress), std::move(ends.control));
  Summary back = archtest::summarise(archtest::drain(handle.progress));
  EXPECT_EQ(back.errors, 0u) << ::testing::PrintToString(back.error_texts);
  // The selection covered everything directly below src, so both trees must agree in names, byte
  // for byte, and in content.
  EXPECT_EQ(snapshot(t / "back"), snapshot(t / "src"));
}

// The last case starts with a valid UTF-8 character, but its later E9 byte would need continuation
// bytes and is followed by a dot. One such byte makes the whole name count as not UTF-8, so the
// flag stays clear.
INSTANTIATE_TEST_SUITE_P(Names, ZipNameEncodings,
                         ::testing::Values(NameCase{"Ascii", "plain-name.txt", false},
                                           NameCase{"Utf8", "\xC3\xA9t\xC3\xA9 \xE2\x98\x83.txt", true},
                                           NameCase{"Latin1", "caf\xE9 d\xE9j\xE0.txt", false},
                                           NameCase{"Utf8ThenLatin1", "\xC3\xA9-\xE9.txt", false}),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

}  // namespace

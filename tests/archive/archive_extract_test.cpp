/*
 * Runs archive extraction from listing to files on disk. A listing and some chosen rows give a
 * plan of items with destinations, and a job then carries out that plan or unpacks the whole
 * archive, sending progress messages as it goes. The tests reduce those messages to a summary and
 * compare the written tree with a snapshot. A parameterised fixture packs one source tree as ZIP
 * and as 7z, so both kinds must meet the same expectations except where a test branches on the
 * kind. The plan is made before the job starts and is not refreshed if the archive changes.
 */
#include <gtest/gtest.h>

#include "archive/archive_extract_selected.h"
#include "archive/archive_extract_whole.h"
#include "archive/archive_list.h"
#include "archive_test_support.h"
#include "library_language.h"
#include "temp_dir.h"
#include "case_names.h"

using namespace quillmoor;
using archtest::make_fixture;
using archtest::run_tool;
using archtest::snapshot;
using archtest::Summary;
using qmtest::TempDir;
namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

namespace {

// Calls the job directly on the test's thread, so it has returned before its messages are drained.
// A whole run ignores items, and a selection ignores dest because each item carries its own
// destination.
std::vector<quillops::OpProgress> job_messages(bool whole, const fs::path& archive, const fs::path& dest,
                                               std::vector<ExtractionItem> items, bool cancel_first = false) {
  auto [handle, ends] = quillops::make_operation_channels("t");
  // Queued before the job starts, so the cancel is already waiting at its first look at the
  // control channel and the result does not depend on timing.
  if (cancel_first) handle.control.send(quillops::control::Cancel{});
  if (whole) extract_archive_job(archive, dest, std::move(ends.progress), std::move(ends.control));
  else extract_selected_job(archive, std::move(items), std::move(ends.progress), std::move(ends.control));
  return archtest::drain(handle.progress);
}

ArchiveLocation extraction_location(std::vector<ArchiveEntry> entries) {
  return ArchiveLocation{"x.zip", archive_virtual_root(1), std::move(entries)};
}

// Builds the same small tree as a ZIP (with the zip tool) and a 7z.
class BothKinds : public ::testing::TestWithParam<const char*> {
 protected:
  qmtest::ScopedLibraryLanguage language_{1};
  // The tools run inside src so that stored names are relative, such as docs/a.txt. A fatal
  // failure here keeps the test body from running, so the tests can use loc_ without checking it
  // again.
  void SetUp() override {
    fs::create_directories(t_ / "src/docs/img");
    fs::create_directories(t_ / "src/empty");
    qmtest::write_file(t_ / "src/docs/a.txt", "aaa");
    qmtest::write_file(t_ / "src/docs/img/b.png", "png");
    qmtest::write_file(t_ / "src/top.txt", "top");
    archive_ = t_ / (std::string("s.") + GetParam());
    if (std::string(GetParam()) == "zip")
      ASSERT_EQ(run_tool({"zip", "-qr", archive_.string(), "docs", "empty", "top.txt"}, t_ / "src"), 0);
    else
      ASSERT_EQ(run_tool({"7zz", "a", "-bd", archive_.string(), "docs", "empty", "top.txt"}, t_ / "src"), 0);
    auto loc = read_archive_entries(archive_, 1);
    ASSERT_TRUE(loc) << loc.error();
    loc_ = *loc;
    fs::create_directories(t_ / "dest");
  }
  TempDir t_;
  fs::path archive_;
  ArchiveLocation loc_;
};

}  // namespace

TEST(ExtractionPlan, ImpliedFolderBringsEverythingBelowIt) {
  auto loc = extraction_location({{"docs/a.txt", 3, {}, false}, {"docs/img/b.png", 3, {}, false}, {"other.txt", 1, {}, false}});
  // docs has no entry of its own, only names below it, yet the plan starts with an item for the
  // folder. The last field of each item is the base destination, the same for all three.
  auto plan = plan_archive_extraction(loc, {{"docs", "docs", true}}, "/d");
  EXPECT_EQ(plan, (std::vector<ExtractionItem>{{"docs", "/d/docs", true, "/d"},
                                               {"docs/a.txt", "/d/docs/a.txt", false, "/d"},
                                               {"docs/img/b.png", "/d/docs/img/b.png", false, "/d"}}));
}

TEST(ExtractionPlan, EscapingItemsAreLeftOutAndLaterNamesWinTheIndex) {
  // From /d, a/../../x climbs to /x and is left out; a//b, with its empty component, is left out
  // as well.
  auto loc = extraction_location({{"a/../../x", 1, {}, false}, {"a//b", 1, {}, false}, {"a/ok", 1, {}, false}});
  auto plan = plan_archive_extraction(loc, {{"a", "a", true}, {"a/ok", "ok", false}}, "/d");
  EXPECT_EQ(plan, (std::vector<ExtractionItem>{{"a", "/d/a", true, "/d"},
                                               {"a/ok", "/d/a/ok", false, "/d"},
                                               {"a/ok", "/d/ok", false, "/d"}}));
  // a/ok is planned twice, once through folder a and once as its own row. The index is keyed by
  // entry name, so the later destination /d/ok replaces /d/a/ok; the folder item gets no key.
  auto index = index_extraction_plan(plan);
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.at("a/ok").destination, fs::path("/d/ok"));
}

TEST_P(BothKinds, SelectionWritesFilesCreatesFoldersAndCountsOnlyFiles) {
  // An older file stands at one destination, so the run also shows that existing content is
  // overwritten.
  qmtest::write_file(t_ / "dest/top.txt", "old content replaced");
  auto plan = plan_archive_extraction(loc_, {{"docs", "docs", true}, {"empty", "empty", true}, {"top.txt", "top.txt", false}},
                                      t_ / "dest");
  auto msgs = job_messages(false, archive_, {}, plan);
  Summary s = archtest::summarise(msgs);
  EXPECT_EQ(s.started, 1u);
  EXPECT_EQ(s.finished, 1u);
  EXPECT_EQ(s.done, 3u);
  EXPECT_EQ(s.errors, 0u);
  EXPECT_EQ(std::get<quillops::progress::Started>(msgs.front()).files_total, 3u);
  // The byte fields carry file counts here: with three files selected, bytes_total is 3 whatever
  // their sizes. Code that shows progress must not read them as real bytes.
  for (const auto& m : msgs)
    if (auto* p = std::get_if<quillops::progress::Progress>(&m)) {
      EXPECT_EQ(p->bytes_done, p->files_done);
      EXPECT_EQ(p->bytes_total, 3u);
    }
  // In a snapshot D marks a folder and F: is followed by the file's content, so one comparison
  // covers structure and data.
  EXPECT_EQ(snapshot(t_ / "dest"), (Tree{{"docs", "D"}, {"docs/a.txt", "F:aaa"}, {"docs/img", "D"},
                                         {"docs/img/b.png", "F:png"}, {"empty", "D"}, {"top.txt", "F:top"}}));
}

TEST_P(BothKinds, EmptyFolderAloneIsCreatedAndReportsNothing) {
  auto plan = plan_archive_extraction(loc_, {{"empty", "empty", true}}, t_ / "dest");
  Summary s = archtest::summarise(job_messages(false, archive_, {}, plan));
  // Folders are not counted, so a plan without files sends no Progress message at all.
  EXPECT_EQ(s.progress, 0u);
  EXPECT_EQ(s.done, 0u);
  EXPECT_EQ(s.errors, 0u);
  EXPECT_TRUE(fs::is_directory(t_ / "dest/empty"));
}

// A cancelled selection ends with Cancelled and then Finished with its counts;
// a cancelled whole-archive run ends with Cancelled alone.
TEST_P(BothKinds, CancelEndsTheSelectionWithItsCountsAndTheWholeRunWithCancelledAlone) {
  auto plan = plan_archive_extraction(loc_, {{"docs", "docs", true}}, t_ / "dest");
  for (bool whole : {false, true}) {
    // The plan is passed by value, so the helper can move its copy away and the second round still
    // has the items.
    auto msgs = job_messages(whole, archive_, t_ / "dest", plan, true);
    Summary s = archtest::summarise(msgs);
    EXPECT_EQ(s.cancelled, 1u) << whole;
    EXPECT_EQ(s.done, 0u);
    EXPECT_EQ(s.errors, 0u);
    if (whole) {
      EXPECT_TRUE(s.cancelled_last);
      EXPECT_EQ(s.finished, 0u);
    } else {
      // Guards the index below: with fewer than two messages, size() - 2 would wrap round to a
      // huge unsigned number.
      ASSERT_GE(msgs.size(), 2u);
      EXPECT_TRUE(std::holds_alternative<quillops::progress::Cancelled>(msgs[msgs.size() - 2]));
      EXPECT_TRUE(std::holds_alternative<quillops::progress::Finished>(msgs.back()));
      EXPECT_EQ(s.finished, 1u);
    }
  }
}

TEST_P(BothKinds, WholeArchiveMatchesTheSourceTree) {
  qmtest::write_file(t_ / "dest/top.txt", "to be replaced");
  auto msgs = job_messages(true, archive_, t_ / "dest", {});
  Summary s = archtest::summarise(msgs);
  EXPECT_EQ(s.errors, 0u);
  EXPECT_EQ(s.finished, 1u);
  // 7z announces no count; ZIP counts every entry, folders included.
  const uint64_t announced = std::get<quillops::progress::Started>(msgs.front()).files_total;
  EXPECT_EQ(announced, std::string(GetParam()) == "zip" ? s.done : 0u);
  // Folders are entries too: docs, docs/img and empty plus the three files make six. A selection
  // of the same tree would count only three.
  EXPECT_EQ(s.done, loc_.entries.size());
  EXPECT_EQ(snapshot(t_ / "dest"), snapshot(t_ / "src"));
}

TEST_P(BothKinds, ArchiveReplacedAfterPlanningReportsTheMissingFile) {
  auto plan = plan_archive_extraction(loc_, {{"top.txt", "top.txt", false}, {"docs", "docs", true}}, t_ / "dest");
  fs::remove(t_ / "src/top.txt");
  // Both tools add to an archive that already exists, so without this removal top.txt would stay
  // inside and the plan would still find it.
  fs::remove(archive_);
  if (std::string(GetParam()) == "zip") ASSERT_EQ(run_tool({"zip", "-qr", archive_.string(), "docs"}, t_ / "src"), 0);
  else ASSERT_EQ(run_tool({"7zz", "a", "-bd", archive_.string(), "docs"}, t_ / "src"), 0);
  Summary s = archtest::summarise(job_messages(false, archive_, {}, plan));
  // The two files under docs are still extracted, although the missing item comes first in the
  // plan.
  EXPECT_EQ(s.done, 2u);
  if (std::string(GetParam()) == "zip") {
    EXPECT_EQ(s.errors, 1u);
    // The error names the destination the file would have had, not its name in the archive.
    EXPECT_EQ(s.error_paths, std::vector<fs::path>{t_ / "dest/top.txt"});
    EXPECT_EQ(s.error_texts, std::vector<std::string>{"specified file not found in archive"});
  }
  EXPECT_FALSE(fs::exists(t_ / "dest/top.txt"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BothKinds, ::testing::Values("zip", "7z"),
    qmtest::case_names([](const char* kind) { return kind; }));

TEST(WholeExtraction, ZipBackslashNamesAndStoredFolders) {
  TempDir t;
  make_fixture("names", t / "n.zip");
  Summary s = archtest::summarise(job_messages(true, t / "n.zip", t / "out/deeper", {}));
  EXPECT_EQ(s.errors, 0u);
  EXPECT_EQ(s.done, 5u);
  // Eight paths come from five counted entries, so at least three folders are made on the way to
  // something below them. The destination out/deeper does not exist beforehand either.
  EXPECT_EQ(snapshot(t / "out/deeper"),
            (Tree{{"a", "D"}, {"a/b", "D"}, {"a/b/c.txt", "F:abc"}, {"dir", "D"}, {"dir/sub", "D"},
                  {"dir/sub/f.txt", "F:f"}, {"docs", "D"}, {"docs/readme.txt", "F:readme"}}));
}

TEST(WholeExtraction, BackslashNamesInSelectionOfZip) {
  TempDir t;
  make_fixture("names", t / "n.zip");
  auto loc = read_archive_entries(t / "n.zip", 1);
  ASSERT_TRUE(loc);
  fs::create_directories(t / "d");
  // The row uses the slash form of the name, so the job has to match it to an entry stored with
  // backslashes.
  auto plan = plan_archive_extraction(*loc, {{"dir", "dir", true}}, t / "d");
  Summary s = archtest::summarise(job_messages(false, t / "n.zip", {}, plan));
  EXPECT_EQ(s.done, 1u);
  EXPECT_EQ(qmtest::read_file(t / "d/dir/sub/f.txt"), "f");
}

// A ZIP destination that cannot be made: every entry fails on its own path
// with the system's text, and the counts say so.
TEST(WholeExtraction, ADestinationThatCannotBeMadeFailsEachZipEntry) {
  TempDir t;
  make_fixture("names", t / "n.zip");
  qmtest::write_file(t / "file", "x");  // a file where a folder must go
  // The destination leads through a regular file, so no folder can be created there.
  Summary s = archtest::summarise(job_messages(true, t / "n.zip", t / "file/out", {}));
  EXPECT_EQ(s.started, 1u);
  EXPECT_EQ(s.done, 0u);
  EXPECT_EQ(s.errors, 5u);
  ASSERT_EQ(s.error_paths.size(), 5u);
  // rfind with start 0 can match only at the beginning, which makes this a prefix test.
  for (const fs::path& p : s.error_paths) EXPECT_EQ(p.string().rfind((t / "file/out/").string(), 0), 0u) << p;
  // On Linux, error 20 is ENOTDIR: a part of the path is not a folder.
  for (const std::string& text : s.error_texts) EXPECT_NE(text.find("(os error 20)"), std::string::npos) << text;
  EXPECT_TRUE(fs::is_regular_file(t / "file"));
}

TEST(WholeExtraction, UnsupportedKindIsOneErrorInBothJobs) {
  TempDir t;
  qmtest::ScopedLibraryLanguage language(1);
  // a.rar is never created, so the kind must be refused before the file is opened; otherwise the
  // error would be about a missing file. The two jobs word the refusal differently.
  Summary whole = archtest::summarise(job_messages(true, t / "a.rar", t / "d", {}));
  EXPECT_EQ(whole.error_texts, std::vector<std::string>{"Unsupported archive format (zip or 7z only)."});
  EXPECT_EQ(whole.done, 0u);
  EXPECT_EQ(whole.errors, 1u);
  Summary sel = archtest::summarise(job_messages(false, t / "a.rar", {}, {{"x", t / "d/x", false, t / "d"}}));
  EXPECT_EQ(sel.error_texts, std::vector<std::string>{"Unsupported archive format."});
  EXPECT_EQ(sel.errors, 1u);
}

TEST(WholeExtraction, StarterRunsOnItsOwnThreadWithItsTitle) {
  TempDir t;
  make_fixture("order", t / "o.zip");
  // Here 0 selects French, as the title below shows, while the tests that expect English texts use
  // 1. It is set before the start because the handle carries its title from then on.
  qmtest::ScopedLibraryLanguage language(0);
  auto handle = start_extract_archive(t / "o.zip", t / "out");
  EXPECT_EQ(handle.title, "Extraction en cours");
  Summary s = archtest::summarise(archtest::drain(handle.progress));
  EXPECT_EQ(s.done, 3u);
  EXPECT_EQ(s.finished, 1u);
  fs::create_directories(t / "sel");
  auto sel = start_extract_selected(t / "o.zip", {{"first.txt", t / "sel/first.txt", false, t / "sel"}});
  EXPECT_EQ(archtest::summarise(archtest::drain(sel.progress)).finished, 1u);
}

TEST(WholeExtraction, SevenZipBackslashNamesExtractUnderTheListedNames) {
  TempDir t;
  fs::create_directories(t / "src/dir");
  qmtest::write_file(t / "src/dir/a.txt", "A");
  // The substitution uses commas as delimiters and turns every slash into a backslash, so the
  // member is stored as dir\a.txt.
  ASSERT_EQ(run_tool({"bsdtar", "--format", "7zip", "-s", ",/,\\\\,g", "-cf", (t / "b.7z").string(), "dir/a.txt"},
                     t / "src"),
            0);
  auto loc = read_archive_entries(t / "b.7z", 1);
  ASSERT_TRUE(loc) << loc.error();
  ASSERT_EQ(loc->entries.size(), 1u);
  EXPECT_EQ(loc->entries[0].name, "dir/a.txt");
  fs::create_directories(t / "sel");
  // The folder dir exists only through the normalised name. Listing, plan and job must therefore
  // agree on dir/a.txt, or the selection would find nothing.
  Summary sel = archtest::summarise(
      job_messages(false, t / "b.7z", {}, plan_archive_extraction(*loc, {{"dir", "dir", true}}, t / "sel")));
  EXPECT_EQ(sel.done, 1u);
  Summary whole = archtest::summarise(job_messages(true, t / "b.7z", t / "whole", {}));
  EXPECT_EQ(whole.done, 1u);
  EXPECT_EQ(qmtest::read_file(t / "sel/dir/a.txt"), "A");
  EXPECT_EQ(qmtest::read_file(t / "whole/dir/a.txt"), "A");
}

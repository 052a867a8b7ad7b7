// Extraction over files that already exist: an entry replaces its target
// only once its data decoded whole; damage and cancel keep the old bytes and
// leave no temporary behind.
#include <gtest/gtest.h>

#include "archive/archive_extract_selected.h"
#include "archive/archive_extract_whole.h"
#include "archive/archive_list.h"
#include "archive_test_support.h"
#include "library_language.h"
#include "temp_dir.h"

using namespace quillmoor;
using archtest::make_fixture;
using archtest::run_tool;
using archtest::Summary;
using qmtest::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs one job in the calling thread; the hook sees each written chunk.
Summary run_job(bool whole, const fs::path& archive, const fs::path& dest, const std::vector<ExtractionItem>& items,
                const std::function<void(quillops::Sender<quillops::OpControl>&, uint64_t)>& on_chunk = {}) {
  // The handle is the caller's side and ends is the job's side. The job runs to its end right
  // here, so its messages wait in the channel until drain reads them afterwards.
  auto [handle, ends] = quillops::make_operation_channels("t");
  ExtractHooks hooks;
  // The callback gets the control sender, so it can cancel from inside the running job. The
  // captured references stay valid because the job returns before this function does.
  if (on_chunk) hooks.after_chunk = [&, control = &handle.control](uint64_t bytes) { on_chunk(*control, bytes); };
  // A whole run takes dest and ignores items; a selection ignores dest, because its items were
  // already planned against it.
  if (whole) extract_archive_job(archive, dest, std::move(ends.progress), std::move(ends.control), hooks);
  else extract_selected_job(archive, items, std::move(ends.progress), std::move(ends.control), hooks);
  return archtest::summarise(archtest::drain(handle.progress));
}

// Lists the archive, turns every entry into a selected row and plans them all into dest. A failed
// listing gives an empty plan, which would run without touching anything, so callers need a check
// that notices it.
std::vector<ExtractionItem> plan_all(const fs::path& archive, const fs::path& dest) {
  auto loc = read_archive_entries(archive, 1);
  if (!loc) return {};
  std::vector<SelectedArchiveRow> rows;
  for (const ArchiveEntry& e : loc->entries) rows.push_back({e.name, e.name, e.is_dir});
  return plan_archive_extraction(*loc, rows, dest);
}

// Sorted because directory_iterator promises no order. Hidden names are included, so a forgotten
// temporary shows up; subfolders are not entered.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Gives each test an empty dest folder inside its own temporary directory. Sources and archives
// are placed beside dest, never in it, so names_in(dest()) shows only what the test planted and
// what the job left.
class Overwrite : public ::testing::Test {
 protected:
  qmtest::ScopedLibraryLanguage language_{1};
  void SetUp() override {
    fs::create_directories(dest());
  }
  fs::path dest() const { return t_ / "dest"; }
  TempDir t_;
};

// One damaged archive and the way it is run: kind is the fixture name given to make_fixture, and
// whole picks the job.
struct Damage {
  const char* kind;
  bool existing;  // a.txt is there before the run
  bool whole;
  // GoogleTest finds this by argument lookup and uses it to describe the parameter in place of a
  // raw byte dump.
  friend void PrintTo(const Damage& d, std::ostream* os) { *os << d.kind << (d.existing ? " over a file" : ""); }
};

// Overwrite derives from the plain Test class, so the parameter support has to be mixed in as a
// second base.
class DamagedEntry : public Overwrite, public ::testing::WithParamInterface<Damage> {};

}  // namespace

TEST_P(DamagedEntry, KeepsTheExistingFileAndLeavesNothingPartial) {
  const Damage d = GetParam();
  fs::path archive = t_ / "d.zip";
  make_fixture(d.kind, archive);
  if (d.existing) qmtest::write_file(dest() / "a.txt", "original bytes");
  // The listing refuses nothing here: a lying size or CRC shows only in the data.
  std::vector<ExtractionItem> items;
  if (!d.whole) {
    items = plan_all(archive, dest());
    // Both a.txt and good.txt must be planned; a listing that failed would stop the test here with
    // an empty plan.
    ASSERT_EQ(items.size(), 2u);
  }
  Summary s = run_job(d.whole, archive, dest(), items);
  EXPECT_EQ(s.finished, 1u);
  // One entry done and one error in the same finished run: damage to a.txt does not stop good.txt
  // from being extracted.
  EXPECT_EQ(s.done, 1u);
  EXPECT_EQ(s.errors, 1u) << ::testing::PrintToString(s.error_texts);
  EXPECT_EQ(qmtest::read_file(dest() / "good.txt"), "good");
  if (d.existing) {
    EXPECT_EQ(qmtest::read_file(dest() / "a.txt"), "original bytes");
    // The full list of names matters as much as the bytes, since a leftover temporary would appear
    // as a third name.
    EXPECT_EQ(names_in(dest()), (std::vector<std::string>{"a.txt", "good.txt"}));
  } else {
    EXPECT_EQ(names_in(dest()), (std::vector<std::string>{"good.txt"}));
  }
}

// Each kind of damage goes through both the whole job and the selection job; the existing flag
// varies between rows.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedEntry,
    ::testing::Values(Damage{"bad-deflate", true, true}, Damage{"bad-deflate", true, false},
                      Damage{"bad-deflate", false, true}, Damage{"truncated", true, true},
                      Damage{"truncated", false, false}, Damage{"size-too-big", true, true},
                      Damage{"size-too-big", true, false}, Damage{"size-too-small", true, true},
                      Damage{"size-too-small", false, false}, Damage{"bad-crc", true, true},
                      Damage{"bad-crc", true, false}),
    [](const auto& info) {
      // GoogleTest wants unique names without dashes, so "bad-deflate" over a file in a whole run
      // becomes bad_deflate_over_file_whole.
      std::string name = std::string(info.param.kind) + (info.param.existing ? "_over_file" : "_new") +
                         (info.param.whole ? "_whole" : "_selection");
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST_F(Overwrite, SevenZipEntryWithBadDataKeepsTheExistingFile) {
  fs::create_directories(t_ / "src");
  std::string content(64 * 1024, 'x');
  qmtest::write_file(t_ / "src/a.txt", content);
  fs::path archive = t_ / "d.7z";
  // Stored, so the flipped byte is the entry's own data and only the CRC can tell.
  ASSERT_EQ(run_tool({"7zz", "a", "-bd", "-mx0", archive.string(), "a.txt"}, t_ / "src"), 0);
  std::string bytes = qmtest::read_file(archive);
  // A run of 256 x characters finds where the stored data begins. Offset 1000 from there is well
  // inside the 65536 bytes of content, so the archive's own headers stay intact and the listing
  // still works.
  size_t at = bytes.find(content.substr(0, 256));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 1000] = 'y';
  qmtest::write_file(archive, bytes);
  for (bool whole : {true, false}) {
    // Written again on each pass, so the selection run starts from the same state as the whole
    // run.
    qmtest::write_file(dest() / "a.txt", "original bytes");
    Summary s = run_job(whole, archive, dest(), whole ? std::vector<ExtractionItem>{} : plan_all(archive, dest()));
    EXPECT_EQ(s.done, 0u) << whole;
    // Only a lower bound is asked for here, while the zip cases above expect exactly one error.
    EXPECT_GE(s.errors, 1u) << whole;
    EXPECT_EQ(qmtest::read_file(dest() / "a.txt"), "original bytes") << whole;
    EXPECT_EQ(names_in(dest()), (std::vector<std::string>{"a.txt"})) << whole;
  }
}

// A cancel inside a large entry ends the run at once; the old file stays whole.
class CancelInsideEntry : public Overwrite, public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(CancelInsideEntry, KeepsTheExistingFileAndRemovesTheTemporary) {
  const auto [format, whole] = GetParam();
  fs::create_directories(t_ / "src");
  // 1048576 bytes in four chunks means 262144 bytes each, so a cancel at the second chunk falls in
  // the middle of the entry.
  std::string big(1u << 20, ' ');  // four chunks of the job's buffer
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 23);
  qmtest::write_file(t_ / "src/big.bin", big);
  fs::path archive = t_ / (std::string("big.") + format);
  // The extension from the parameter also decides which reader opens the archive, so it has to
  // match the tool that writes it.
  if (std::string(format) == "zip") ASSERT_EQ(run_tool({"zip", "-q", archive.string(), "big.bin"}, t_ / "src"), 0);
  else ASSERT_EQ(run_tool({"7zz", "a", "-bd", archive.string(), "big.bin"}, t_ / "src"), 0);
  qmtest::write_file(dest() / "big.bin", "original bytes");

  int chunks = 0;
  bool temporary_seen = false;
  Summary s = run_job(whole, archive, dest(), whole ? std::vector<ExtractionItem>{} : plan_all(archive, dest()),
                      [&](quillops::Sender<quillops::OpControl>& control, uint64_t) {
                        // The hook runs in the job's own thread. At the second chunk dest must
                        // hold the old file and the temporary, two names; this is the moment to
                        // look, since the temporary is gone after the run. The cancel is then
                        // queued, and no third chunk may follow.
                        if (++chunks == 2) {
                          temporary_seen = names_in(dest()).size() == 2;
                          control.send(quillops::control::Cancel{});
                        }
                      });
  EXPECT_TRUE(temporary_seen);
  EXPECT_EQ(chunks, 2);  // the cancel acted on the next chunk, not at the entry's end
  EXPECT_EQ(s.cancelled, 1u);
  // A selection reports its counts after the cancel; a whole run does not.
  EXPECT_EQ(s.cancelled_last, whole);
  EXPECT_EQ(s.finished, whole ? 0u : 1u);
  EXPECT_EQ(s.done, 0u);
  // An entry cut off part way adds nothing to the done or progress counts.
  EXPECT_EQ(s.progress, 0u);
  EXPECT_EQ(qmtest::read_file(dest() / "big.bin"), "original bytes");
  EXPECT_EQ(names_in(dest()), (std::vector<std::string>{"big.bin"}));
}

// Two formats times two jobs give four cases, such as zip_whole and 7z_selection.
INSTANTIATE_TEST_SUITE_P(Jobs, CancelInsideEntry,
                         ::testing::Combine(::testing::Values("zip", "7z"), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_whole" : "_selection");
                         });

TEST_F(Overwrite, AFinishedEntryReplacesTheFileAndALinkThereIsReplacedNotFollowed) {
  fs::create_directories(t_ / "src");
  fs::create_directories(t_ / "outside");
  qmtest::write_file(t_ / "src/a.txt", "new");
  qmtest::write_file(t_ / "src/b.txt", "bee");
  qmtest::write_file(t_ / "outside/keep.txt", "keep");
  fs::path archive = t_ / "ok.zip";
  ASSERT_EQ(run_tool({"zip", "-q", archive.string(), "a.txt", "b.txt"}, t_ / "src"), 0);
  // A temporary name already taken (even by a link) is passed over, never opened.
  fs::create_symlink("../outside/keep.txt", dest() / ".a.txt.qm-tmp");
  qmtest::write_file(dest() / "a.txt", "old");
  // The link target is relative to dest, so it leads to outside/keep.txt. Opening b.txt for
  // writing would go through the link and change that file.
  fs::create_symlink("../outside/keep.txt", dest() / "b.txt");
  Summary s = run_job(true, archive, dest(), {});
  EXPECT_EQ(s.done, 2u);
  EXPECT_EQ(s.errors, 0u);
  EXPECT_EQ(qmtest::read_file(dest() / "a.txt"), "new");
  // b.txt must now be a regular file with the entry's data, while keep.txt behind the old link
  // still reads "keep".
  EXPECT_FALSE(fs::is_symlink(dest() / "b.txt"));
  EXPECT_EQ(qmtest::read_file(dest() / "b.txt"), "bee");
  EXPECT_EQ(qmtest::read_file(t_ / "outside/keep.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(dest() / ".a.txt.qm-tmp"));
  // The planted link remains, and the temporary the job used under another name is gone.
  EXPECT_EQ(names_in(dest()), (std::vector<std::string>{".a.txt.qm-tmp", "a.txt", "b.txt"}));
}

/*
 * Runs the path from scan to copy over real temporary folders: two trees are scanned into rows,
 * rows become copy pairs, the worker copies them, and the events it sends are gathered into one
 * result. The tests take their rows first and then alter an action or the disk, so what they
 * exercise is the gap between what the scan saw and what the copy finds. The last test leaves the
 * disk alone and checks the words, tones and labels shown for a row.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "compare/compare_rows.h"
#include "compare/compare_scan.h"
#include "compare/sync_copy.h"
#include "temp_dir.h"
#include "text/lang.h"

using namespace quillmoor;

namespace {

void put_sync_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  qmtest::write_file(path, content);
}

// The scan is called directly and its events are read afterwards with try_recv, so the loop ends
// once the queue is empty. Events other than Done are dropped, and without a Done the row list is
// empty.
std::vector<CompareRow> rows_of(const fs::path& l, const fs::path& r) {
  auto [sender, receiver] = quillops::channel<CompareScanEvent>();
  std::atomic<bool> cancel{false};
  scan_two_trees(l, r, sender, cancel);
  std::vector<CompareItem> items;
  while (auto got = receiver.try_recv())
    if (auto* d = std::get_if<compare_event::Done>(&*got.value)) items = d->items;
  return compare_rows_from_scan(std::move(items));
}

struct SyncResult {
  std::vector<sync_event::Progress> progress;
  std::vector<sync_event::Failed> failed;
  std::optional<sync_event::Done> done;
};

// Rows for which compare_sync_pair gives nothing are skipped. The rows are used as they stand,
// with no new scan, so disk changes made since rows_of are met only by the copy. An event that is
// neither Progress, Failed nor Done makes std::get throw and so fails the test.
SyncResult sync_now(const std::vector<CompareRow>& rows, const fs::path& l, const fs::path& r) {
  std::vector<SyncPair> pairs;
  for (const CompareRow& row : rows)
    if (auto p = compare_sync_pair(row, l, r)) pairs.push_back(*p);
  auto [sender, receiver] = quillops::channel<SyncEvent>();
  sync_copy_worker(pairs, sender);
  SyncResult out;
  while (auto got = receiver.try_recv()) {
    if (auto* p = std::get_if<sync_event::Progress>(&*got.value)) out.progress.push_back(*p);
    else if (auto* f = std::get_if<sync_event::Failed>(&*got.value)) out.failed.push_back(*f);
    else out.done = std::get<sync_event::Done>(*got.value);
  }
  return out;
}

// Returns a pointer into the caller's vector so a test can change the action in place; it is good
// only until the vector is resized. A path with no row gives null.
CompareRow* row_named(std::vector<CompareRow>& rows, const std::string& path) {
  for (CompareRow& row : rows)
    if (row.path == path) return &row;
  return nullptr;
}

TEST(SyncCopy, DefaultActionsCopyAcrossAndTheTreesThenMatch) {
  qmtest::TempDir dir;
  const fs::path l = dir / "l", r = dir / "r";
  put_sync_file(l / "a/b/new.txt", "left");
  put_sync_file(r / "only_right.txt", "right");
  put_sync_file(l / "changed.txt", "old");
  put_sync_file(r / "changed.txt", "newer content");
  std::vector<CompareRow> rows = rows_of(l, r);
  ASSERT_EQ(rows.size(), 3u);
  // A file that differs on both sides gets no direction by default. It needs the explicit ToRight
  // below to reach three copies: one new on the left, one only on the right, one changed.
  EXPECT_EQ(row_named(rows, "changed.txt")->action, SyncAction::Nothing);
  row_named(rows, "changed.txt")->action = SyncAction::ToRight;
  SyncResult res = sync_now(rows, l, r);
  EXPECT_TRUE(res.failed.empty()) << (res.failed.empty() ? "" : res.failed[0].message);
  ASSERT_TRUE(res.done);
  EXPECT_EQ(res.done->copied, 3u);
  EXPECT_EQ(qmtest::read_file(r / "a/b/new.txt"), "left");
  EXPECT_EQ(qmtest::read_file(l / "only_right.txt"), "right");
  EXPECT_EQ(qmtest::read_file(r / "changed.txt"), "old");
  for (const CompareRow& row : rows_of(l, r)) EXPECT_EQ(row.status, CompareStatus::Identical) << row.path;
  // No temporary sibling is left behind.
  for (auto& e : fs::recursive_directory_iterator(r)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST(SyncCopy, DestinationChangedAfterTheScanIsNotOverwritten) {
  qmtest::TempDir dir;
  const fs::path l = dir / "l", r = dir / "r";
  put_sync_file(l / "f.txt", "left");
  put_sync_file(r / "f.txt", "right, longer");
  put_sync_file(l / "appeared.txt", "left");
  put_sync_file(l / "same_size.txt", "left");
  put_sync_file(r / "same_size.txt", "right");
  std::vector<CompareRow> rows = rows_of(l, r);
  row_named(rows, "f.txt")->action = SyncAction::ToRight;
  row_named(rows, "same_size.txt")->action = SyncAction::ToRight;
  // After the comparison someone else writes the destinations; one keeps
  // its length and only its time tells.
  put_sync_file(r / "f.txt", "edited meanwhile!");
  put_sync_file(r / "appeared.txt", "created meanwhile");
  put_sync_file(r / "same_size.txt", "RIGHT");
  // UTIME_OMIT leaves the access time alone. The modification time moves an hour ahead, so it
  // differs from the scanned one even if both writes fell within the same clock tick.
  const struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (r / "same_size.txt").c_str(), later, 0), 0);
  SyncResult res = sync_now(rows, l, r);
  // Each file fails for its own reason: f.txt went from 13 to 17 bytes, appeared.txt did not exist
  // at the scan, and same_size.txt kept 5 bytes but has a new time.
  EXPECT_EQ(res.failed.size(), 3u);
  ASSERT_TRUE(res.done);
  EXPECT_EQ(res.done->copied, 0u);
  EXPECT_EQ(qmtest::read_file(r / "f.txt"), "edited meanwhile!");
  EXPECT_EQ(qmtest::read_file(r / "appeared.txt"), "created meanwhile");
  EXPECT_EQ(qmtest::read_file(r / "same_size.txt"), "RIGHT");
}

TEST(SyncCopy, NeverWritesThroughALinkOutOfTheTree) {
  qmtest::TempDir dir;
  const fs::path l = dir / "l", r = dir / "r", outside = dir / "outside";
  put_sync_file(l / "sub/x.txt", "left");
  fs::create_directories(r);
  fs::create_directories(outside);
  std::vector<CompareRow> rows = rows_of(l, r);
  ASSERT_EQ(rows.size(), 1u);
  // The missing folder on the right becomes a link to elsewhere after the scan.
  fs::create_directory_symlink(outside, r / "sub");
  SyncResult res = sync_now(rows, l, r);
  EXPECT_EQ(res.failed.size(), 1u);
  EXPECT_FALSE(fs::exists(outside / "x.txt"));
}

TEST(SyncCopy, FolderInTheWayFailsAndTheOthersGoOn) {
  qmtest::TempDir dir;
  const fs::path l = dir / "l", r = dir / "r";
  for (int i = 0; i < 4; ++i) put_sync_file(l / ("f" + std::to_string(i)), "x");
  put_sync_file(l / "clash", "file");
  std::vector<CompareRow> rows = rows_of(l, r);
  // Made after the scan, so the row still asks for a copy to a free name and the clash is met only
  // while copying.
  fs::create_directories(r / "clash");
  SyncResult res = sync_now(rows, l, r);
  ASSERT_EQ(res.failed.size(), 1u);
  EXPECT_EQ(res.failed[0].source, l / "clash");
  // The failed file counts in the total but not among the copied: 4 of 5.
  EXPECT_EQ(res.progress.back().copied, 4u);
  EXPECT_EQ(res.progress.back().total, 5u);
  EXPECT_EQ(res.done->failed, 1u);
}

TEST(CompareRows, StatusTextsAndActionLabels) {
  const Lang saved = interface_lang();
  set_languages(Lang::En);
  CompareRow row;
  row.left = CompareFileInfo{5, 0};
  row.right = CompareFileInfo{5, 0};
  row.status = CompareStatus::Identical;
  // Equal sizes with no hashes yet. Passing true makes the text depend on the hashes; with false,
  // further down, the status alone decides.
  EXPECT_EQ(row_status_text(row, true).text, "(hashing...)");
  Sha256Bytes a{}, b{};
  b[0] = 0xab;
  row.left_sha256 = a;
  row.right_sha256 = b;
  RowStatusText t = row_status_text(row, true);
  EXPECT_EQ(t.text, "same size, different content");
  EXPECT_EQ(t.tone, StatusTone::Danger);
  // The fingerprint shows the first six bytes of each hash as twelve hex digits, so 0xab in byte 0
  // gives "ab" and ten zeros.
  EXPECT_EQ(t.fingerprint, "000000000000 != ab0000000000");
  row.right->size = 6;
  EXPECT_EQ(row_status_text(row, true).tone, StatusTone::Warning);
  EXPECT_EQ(row_status_text(row, false).text, "identical");
  row.status = CompareStatus::LeftOnly;
  EXPECT_EQ(row_status_text(row, true).text, "< left only");
  EXPECT_STREQ(sync_action_label(SyncAction::ToLeft), "<- Left");
  set_languages(Lang::Fr);
  EXPECT_STREQ(sync_action_label(SyncAction::ToLeft), "<- Gauche");
  // The language is shared by the whole process, so the saved one is put back for later tests.
  set_languages(saved);
}

}  // namespace

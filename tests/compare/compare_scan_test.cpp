/*
 * Checks how two folder trees are compared: the status given to a pair of files, the order of
 * paths, and the scan that joins both into a list of rows. The scan tests build real trees in
 * temporary folders, run the scan through one helper that gathers its events, and compare the rows
 * or progress counts with expected ones. Files, times and mounts must be in place before the scan
 * starts, since it reads them from disk.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "compare/compare_scan.h"
#include "scoped_mount.h"
#include "temp_dir.h"

using namespace quillmoor;

namespace {

void put_compare_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  qmtest::write_file(path, content);
}

std::optional<CompareFileInfo> info(uint64_t size, std::optional<int64_t> t) { return CompareFileInfo{size, t}; }

TEST(CompareStatusRule, Table) {
  // Size decides first: 10 against 11 differs even at equal times. With equal sizes, times less
  // than 30,000,000 units apart still match, in either direction, and a missing time leaves the
  // decision to the size.
  struct Case {
    std::optional<CompareFileInfo> left, right;
    CompareStatus status;
  } cases[] = {
      {info(1, 0), std::nullopt, CompareStatus::LeftOnly},
      {std::nullopt, info(1, 0), CompareStatus::RightOnly},
      {info(10, 0), info(10, 29'999'999), CompareStatus::Identical},
      {info(10, 0), info(10, 30'000'000), CompareStatus::Different},
      {info(10, 30'000'000), info(10, 0), CompareStatus::Different},
      {info(10, 5), info(11, 5), CompareStatus::Different},
      {info(10, std::nullopt), info(10, 999'999'999), CompareStatus::Identical},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_status(c.left, c.right), c.status);
}

TEST(ComparePathOrder, ComponentsBeforeLongerNames) {
  // Byte order would put a-b first, as '-' sorts below '/'. Comparing whole components sets "a"
  // against "a-b" instead, and the shorter one wins.
  EXPECT_TRUE(compare_path_less("a/z", "a-b"));
  EXPECT_FALSE(compare_path_less("a-b", "a/z"));
  EXPECT_TRUE(compare_path_less("Readme.txt", "readme.txt"));
  EXPECT_TRUE(compare_path_less("a", "a/b"));
  // A path is not less than itself, which std::sort requires of its comparison.
  EXPECT_FALSE(compare_path_less("a", "a"));
}

void set_mtime(const fs::path& p, time_t seconds) {
  struct utimbuf t{seconds, seconds};
  // ASSERT_EQ needs a function returning void, and on failure it leaves only this helper, not the
  // calling test.
  ASSERT_EQ(::utime(p.c_str(), &t), 0);
}

struct ScanResult {
  std::vector<uint64_t> progress;
  std::vector<CompareItem> items;
};

// Nothing reads the channel until the scan has returned, so it must hold all the events until
// then; try_recv then drains it without waiting. The cancel flag is set before the scan starts, so
// a cancelled run is cancelled from the outset.
ScanResult scan_now(const fs::path& l, const fs::path& r, bool cancelled = false) {
  auto [sender, receiver] = quillops::channel<CompareScanEvent>();
  std::atomic<bool> cancel{cancelled};
  scan_two_trees(l, r, sender, cancel);
  ScanResult out;
  while (auto got = receiver.try_recv()) {
    if (auto* p = std::get_if<compare_event::Progress>(&*got.value)) out.progress.push_back(p->files);
    else out.items = std::get<compare_event::Done>(*got.value).items;
  }
  return out;
}

TEST(CompareScan, PairsTwoRealTrees) {
  qmtest::TempDir dir;
  const fs::path l = dir / "l", r = dir / "r";
  // The contents differ but size and time agree, and the expected status is Identical: the scan
  // does not compare contents.
  put_compare_file(l / "same.txt", "abc");
  put_compare_file(r / "same.txt", "xyz");
  put_compare_file(l / "size.txt", "0123456789");
  put_compare_file(r / "size.txt", "01234567890");
  // Names differing only in case are not paired, so these two give a LeftOnly and a RightOnly row.
  put_compare_file(l / "Readme.txt", "a");
  put_compare_file(r / "readme.txt", "a");
  put_compare_file(l / "sub/deep.txt", "d");
  put_compare_file(r / "clash", "file on the right");
  // A folder on the left facing a file on the right gives a row for the file alone. The empty
  // folder and the symlink give none.
  fs::create_directories(l / "clash");
  fs::create_directories(l / "empty");
  fs::create_symlink(l / "same.txt", l / "link.txt");
  // Equal times leave size.txt to differ by its size alone, 10 bytes against 11.
  for (auto p : {l / "same.txt", r / "same.txt", l / "size.txt", r / "size.txt"}) set_mtime(p, 1'700'000'000);
  ScanResult res = scan_now(l, r);
  std::vector<std::pair<std::string, CompareStatus>> got;
  for (auto& it : res.items) got.emplace_back(it.path.string(), it.status);
  const std::vector<std::pair<std::string, CompareStatus>> expected = {
      {"Readme.txt", CompareStatus::LeftOnly}, {"clash", CompareStatus::RightOnly},
      {"readme.txt", CompareStatus::RightOnly}, {"same.txt", CompareStatus::Identical},
      {"size.txt", CompareStatus::Different},   {"sub/deep.txt", CompareStatus::LeftOnly},
  };
  EXPECT_EQ(got, expected);
}

TEST(CompareScan, ProgressCountsBothWalks) {
  qmtest::TempDir dir;
  // The f and g names never pair, so 250 + 50 files give 300 rows, and the third progress step is
  // reached only if both sides share one count.
  for (int i = 0; i < 250; ++i) put_compare_file(dir / "l" / ("f" + std::to_string(i)), "");
  for (int i = 0; i < 50; ++i) put_compare_file(dir / "r" / ("g" + std::to_string(i)), "");
  ScanResult res = scan_now(dir / "l", dir / "r");
  EXPECT_EQ(res.progress, (std::vector<uint64_t>{100, 200, 300}));
  EXPECT_EQ(res.items.size(), 300u);
}

// Both walks run at once: their shared count still reaches each multiple of
// 100 once and in order, and every pair is found.
TEST(CompareScan, ProgressOfWalksSideBySideStaysInOrder) {
  qmtest::TempDir dir;
  // The innermost loop writes both halves of a pair back to back, so their times stay close enough
  // to match without being set. Each file holds one byte, and 2,000 pairs make 4,000 counted
  // files.
  for (int d = 0; d < 20; ++d)
    for (int i = 0; i < 100; ++i)
      for (const char* side : {"l", "r"})
        put_compare_file(dir / side / ("d" + std::to_string(d)) / ("f" + std::to_string(i)), side);
  ScanResult res = scan_now(dir / "l", dir / "r");
  std::vector<uint64_t> expected;
  for (uint64_t n = 100; n <= 4000; n += 100) expected.push_back(n);
  EXPECT_EQ(res.progress, expected);
  ASSERT_EQ(res.items.size(), 2000u);
  for (const CompareItem& item : res.items) EXPECT_EQ(item.status, CompareStatus::Identical) << item.path;
}

// Enough long paths to fill several of the blocks a side is held in, files
// on one side or both, sizes of one to five bytes when packed (a sparse
// 5 GiB file among them): every item keeps its own path, sizes and status.
TEST(CompareScan, ManyFilesKeepTheirPathsSizesAndStatuses) {
  qmtest::TempDir dir;
  const fs::path l = dir / "l", r = dir / "r";
  // 127 and 128 lie on either side of what seven bits can hold.
  const uint64_t sizes[] = {0, 1, 127, 128, 300, 70'000};
  struct Want {
    std::string path;
    std::optional<uint64_t> left, right;
    CompareStatus status;
  };
  std::vector<Want> want;
  // Resizing an empty file sets its length without writing that much data. The time is set last
  // because the resize changes it.
  auto make = [&](const fs::path& root, const std::string& rel, uint64_t size) {
    fs::create_directories((root / rel).parent_path());
    qmtest::write_file(root / rel, "");
    fs::resize_file(root / rel, size);
    set_mtime(root / rel, 1'700'000'000);
  };
  for (int i = 0; i < 1500; ++i) {
    // Folders such as d1/sub and d1-x make the order by components matter, and the number at the
    // end keeps each path unique.
    const std::string rel = "d" + std::to_string(i % 7) + (i % 2 ? "/sub/" : "-x/") + std::string(90, 'n') +
                            std::to_string(i);
    const uint64_t size = sizes[i % 6];
    Want w{rel, std::nullopt, std::nullopt, CompareStatus::Identical};
    // By i % 3, 0 is left only, 1 right only and 2 on both sides, 500 files each. For i = 5 the
    // right file gets an extra byte, 70,001 against 70,000, so that pair is Different.
    if (i % 3 != 1) make(l, rel, size), w.left = size;
    if (i % 3 != 0) make(r, rel, size + (i % 10 == 5)), w.right = size + (i % 10 == 5);
    w.status = !w.left ? CompareStatus::RightOnly
               : !w.right ? CompareStatus::LeftOnly
               : *w.left == *w.right ? CompareStatus::Identical : CompareStatus::Different;
    want.push_back(w);
  }
  make(l, "huge", 5ull << 30);
  make(r, "huge", 5ull << 30);
  want.push_back({"huge", 5ull << 30, 5ull << 30, CompareStatus::Identical});
  // The expected rows are sorted by the function tested above, so the scan must return its rows in
  // that same order.
  std::sort(want.begin(), want.end(), [](const Want& a, const Want& b) { return compare_path_less(a.path, b.path); });

  ScanResult res = scan_now(l, r);
  ASSERT_EQ(res.items.size(), want.size());
  for (size_t n = 0; n < want.size(); ++n) {
    const CompareItem& got = res.items[n];
    // A missing or misplaced row would shift all later ones, so the first wrong path ends the
    // test.
    ASSERT_EQ(got.path.string(), want[n].path);
    EXPECT_EQ(got.left ? std::optional(got.left->size) : std::nullopt, want[n].left) << want[n].path;
    EXPECT_EQ(got.right ? std::optional(got.right->size) : std::nullopt, want[n].right) << want[n].path;
    EXPECT_EQ(got.status, want[n].status) << want[n].path;
    if (got.left) {
      EXPECT_EQ(*got.left->modified, filetime_from_unix(1'700'000'000, 0));
    }
  }
}

TEST(CompareScan, MissingSideAndFilePaths) {
  qmtest::TempDir dir;
  put_compare_file(dir / "l/a", "1");
  // The folder "none" is never created; a missing side counts as an empty one.
  ScanResult res = scan_now(dir / "l", dir / "none");
  ASSERT_EQ(res.items.size(), 1u);
  EXPECT_EQ(res.items[0].status, CompareStatus::LeftOnly);
  // A compared path naming a file contributes it with an empty path.
  ScanResult files = scan_now(dir / "l/a", dir / "none");
  ASSERT_EQ(files.items.size(), 1u);
  EXPECT_EQ(files.items[0].path, fs::path());
}

TEST(CompareScan, CancelledGivesAnEmptyList) {
  qmtest::TempDir dir;
  put_compare_file(dir / "l/a", "1");
  // Both sides name the same folder, so a scan left to run would return a row for "a".
  EXPECT_TRUE(scan_now(dir / "l", dir / "l", true).items.empty());
}

}  // namespace

// Another file system, or a bind mount, inside a compared folder is not
// walked, as a junction is not: its files get no rows.
TEST(CompareScan, AMountInsideAFolderIsNotWalked) {
  qmtest::TempDir l, r;
  put_compare_file(l.path() / "same.txt", "x");
  put_compare_file(r.path() / "same.txt", "x");
  // An ordinary subfolder is still walked, so only the mounts are left out.
  put_compare_file(l.path() / "plain/kept.txt", "k");
  qmtest::ScopedMount tmpfs("tmpfs", l.path() / "mnt", "tmpfs", 0);
  // The right folder is bound inside itself, so walking into it would find same.txt again under
  // inner/self. A bind mount keeps the device number of its source, so comparing device numbers
  // would not reveal it. Both mounts are declared after the temporary folders and so are destroyed
  // before them.
  qmtest::ScopedMount loop(r.path().c_str(), r.path() / "inner/self", nullptr, MS_BIND);
  if (!tmpfs.mounted() || !loop.mounted()) GTEST_SKIP() << "mounting needs root";
  // Written after mounting, so that the file lands in the tmpfs and not in the folder beneath it.
  put_compare_file(l.path() / "mnt/elsewhere.txt", "e");
  std::vector<std::string> paths;
  for (const CompareItem& item : scan_now(l.path(), r.path()).items) paths.push_back(item.path.string());
  EXPECT_EQ(paths, (std::vector<std::string>{"plain/kept.txt", "same.txt"}));
}

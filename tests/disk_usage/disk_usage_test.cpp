/*
 * Exercises the disk usage scan, the treemap laid out from its tree, and the colours given to file
 * names. The scan tests fill a temporary folder, run the scan job on the calling thread and then
 * read the events it left in the channel. The treemap tests build DiskNode trees by hand instead,
 * so sizes and rectangles can be worked out on paper and no file needs to exist.
 */
#include <gtest/gtest.h>

#include "disk_usage/disk_scan.h"
#include "disk_usage/treemap.h"
#include "temp_dir.h"

using namespace quillmoor;

namespace {

void put_disk_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  qmtest::write_file(path, content);
}

// Progress events stay in order of arrival; done stays empty if the job never reported its end.
struct DiskRun {
  std::vector<disk_event::Progress> progress;
  std::optional<disk_event::Done> done;
};

// With cancelled set, the flag is already up when the job begins, so the outcome does not depend
// on timing.
DiskRun disk_scan_now(const fs::path& root, bool cancelled = false) {
  auto [sender, receiver] = quillops::channel<DiskScanEvent>();
  std::atomic<bool> cancel{cancelled};
  disk_usage_scan_job(root, sender, cancel);
  DiskRun out;
  // try_recv does not wait, so this loop relies on the job having queued its events before it
  // returned. Anything that is not Progress must be Done, or std::get throws.
  while (auto got = receiver.try_recv()) {
    if (auto* p = std::get_if<disk_event::Progress>(&*got.value)) out.progress.push_back(*p);
    else out.done = std::move(std::get<disk_event::Done>(*got.value));
  }
  return out;
}

TEST(DiskScan, SizesSortedLargestFirstAndLinksAreLeaves) {
  qmtest::TempDir dir;
  put_disk_file(dir / "ten", std::string(10, 'a'));
  put_disk_file(dir / "thirty", std::string(30, 'a'));
  put_disk_file(dir / "twenty", std::string(20, 'a'));
  put_disk_file(dir / "sub/in", std::string(5, 'a'));
  fs::create_directories(dir / "empty");
  // The link counts with the length of its target text, not with what sub holds: 10 + 30 + 20 + 5
  // = 65, plus 3 for the link. The tree count of 8 is the root, its six children and sub/in.
  fs::create_directory_symlink("sub", dir / "link");  // a 3-byte link
  DiskRun run = disk_scan_now(dir.path());
  ASSERT_TRUE(run.done);
  EXPECT_TRUE(run.done->complete);
  const DiskNode& root = run.done->root;
  EXPECT_TRUE(root.is_dir);
  const uint64_t link_size = fs::read_symlink(dir / "link").native().size();
  EXPECT_EQ(root.size, 65u + link_size);
  ASSERT_EQ(root.children.size(), 6u);
  EXPECT_EQ(root.children[0].name, "thirty");
  EXPECT_EQ(root.children[1].name, "twenty");
  EXPECT_EQ(root.children[2].name, "ten");
  const DiskNode* link = nullptr;
  for (auto& c : root.children)
    if (c.name == "link") link = &c;
  ASSERT_TRUE(link);
  EXPECT_FALSE(link->is_dir);
  EXPECT_TRUE(link->children.empty());
  EXPECT_EQ(link->path, dir / "link");
  EXPECT_EQ(disk_tree_count(root), 8u);
}

TEST(DiskScan, ProgressEveryTwoHundredFiles) {
  qmtest::TempDir dir;
  // One file short of the step gives no progress at all; the 200th gives exactly one event, with
  // 200 files of 2 bytes making 400.
  for (int i = 0; i < 199; ++i) put_disk_file(dir / ("f" + std::to_string(i)), "ab");
  EXPECT_TRUE(disk_scan_now(dir.path()).progress.empty());
  put_disk_file(dir / "last", "ab");
  DiskRun run = disk_scan_now(dir.path());
  ASSERT_EQ(run.progress.size(), 1u);
  EXPECT_EQ(run.progress[0].files, 200u);
  EXPECT_EQ(run.progress[0].bytes, 400u);
}

TEST(DiskScan, CancelledScanIsPartialAndUnreadableIsEmpty) {
  qmtest::TempDir dir;
  put_disk_file(dir / "a", "abc");
  DiskRun run = disk_scan_now(dir.path(), true);
  EXPECT_FALSE(run.done->complete);
  EXPECT_TRUE(run.done->root.children.empty());
  DiskRun missing = disk_scan_now(dir / "missing");
  EXPECT_TRUE(missing.done->root.children.empty());
  EXPECT_EQ(missing.done->root.size, 0u);
  // /proc can be listed, yet a scan that starts there must come back without children.
  EXPECT_TRUE(disk_scan_now("/proc").done->root.children.empty());
}

DiskNode file_node(uint64_t size, std::string name = "f.bin") {
  DiskNode n;
  n.name = name;
  n.path = name;
  n.size = size;
  return n;
}

TEST(Treemap, SquarifiedExampleOfSevenFiles) {
  DiskNode root;
  root.is_dir = true;
  for (uint64_t s : {6, 6, 4, 3, 2, 2, 1}) root.children.push_back(file_node(s));
  // The sizes add up to 24, the area of the 6 by 4 rectangle, so one unit of size is one unit of
  // area.
  root.size = 24;
  // The 1 comes out 0.6 wide: laid out, but too thin for an item of its own.
  std::vector<TreemapItem> items;
  layout_disk_treemap(root, {}, TreemapRect{0, 0, 6, 4}, 0.0, items);
  // The root has an item of its own, so seven items are the root and six of the files.
  EXPECT_EQ(items.size(), 7u);
  std::vector<double> areas;
  std::vector<size_t> order;
  for (size_t i = 0; i < root.children.size(); ++i) {
    areas.push_back(static_cast<double>(root.children[i].size));
    order.push_back(i);
  }
  std::vector<TreemapRect> rects(7);
  squarify_row(order, areas, TreemapRect{0, 0, 6, 4}, rects);
  auto near = [](const TreemapRect& r, float x0, float y0, float x1, float y1) {
    const float e = 1e-4f;
    return std::abs(r.min_x - x0) < e && std::abs(r.min_y - y0) < e && std::abs(r.max_x - x1) < e &&
           std::abs(r.max_y - y1) < e;
  };
  // The two 6s stack in a column 12 / 4 = 3 wide. In the 3 by 4 left over, 4 and 3 share a row 7/3
  // high, with widths 12/7 and 9/7. The last row is 5/3 high and holds 2, 2 and 1, with widths
  // 1.2, 1.2 and 0.6.
  EXPECT_TRUE(near(rects[0], 0, 0, 3, 2));
  EXPECT_TRUE(near(rects[1], 0, 2, 3, 4));
  EXPECT_TRUE(near(rects[2], 3, 0, 3 + 12.f / 7, 7.f / 3));
  EXPECT_TRUE(near(rects[3], 3 + 12.f / 7, 0, 6, 7.f / 3));
  EXPECT_TRUE(near(rects[4], 3, 7.f / 3, 4.2f, 4));
  EXPECT_TRUE(near(rects[5], 4.2f, 7.f / 3, 5.4f, 4));
  EXPECT_TRUE(near(rects[6], 5.4f, 7.f / 3, 6, 4));
}

TEST(Treemap, AreasProportionalWithoutOverlap) {
  DiskNode root;
  root.is_dir = true;
  uint64_t total = 0;
  for (uint64_t i = 1; i <= 40; ++i) {
    // Gives scattered but repeatable sizes from 1 to 1000, never zero: i = 1 gives 38, i = 6 gives
    // 1332 % 1000 + 1 = 333.
    root.children.push_back(file_node(i * i * 37 % 1000 + 1));
    total += root.children.back().size;
  }
  std::stable_sort(root.children.begin(), root.children.end(), [](auto& a, auto& b) { return a.size > b.size; });
  root.size = total;
  std::vector<TreemapItem> items;
  const TreemapRect area{10, 20, 810, 620};
  layout_disk_treemap(root, {}, area, kTreemapMinArea, items);
  ASSERT_EQ(items.size(), 41u);
  const double full = 800.0 * 600.0;
  // Item 0 is the root, which covers the whole area and would overlap every file, so the checks
  // begin at 1.
  for (size_t i = 1; i < items.size(); ++i) {
    const TreemapRect& a = items[i].rect;
    const double expected = full * static_cast<double>(items[i].node->size) / static_cast<double>(total);
    EXPECT_NEAR(static_cast<double>(a.width()) * a.height(), expected, expected * 1e-3 + 0.5);
    EXPECT_GE(a.min_x, area.min_x - 1e-3f);
    EXPECT_LE(a.max_x, area.max_x + 1e-2f);
    EXPECT_LE(a.max_y, area.max_y + 1e-2f);
    for (size_t j = i + 1; j < items.size(); ++j) {
      const TreemapRect& b = items[j].rect;
      const float ox = std::min(a.max_x, b.max_x) - std::max(a.min_x, b.min_x);
      const float oy = std::min(a.max_y, b.max_y) - std::max(a.min_y, b.min_y);
      // A negative ox or oy is a gap and zero a shared edge. Rectangles overlap only when both
      // exceed the rounding margin.
      EXPECT_FALSE(ox > 1e-2f && oy > 1e-2f) << i << " overlaps " << j;
    }
  }
}

TEST(Treemap, SmallFoldersAreNotSubdividedAndTinyChildrenDropped) {
  DiskNode sub;
  sub.is_dir = true;
  sub.children.push_back(file_node(1));
  sub.size = 1;
  std::vector<TreemapItem> items;
  // The child would fill the whole folder, but at 6 by 8 the folder is not subdivided and only its
  // own item comes out.
  layout_disk_treemap(sub, {0}, TreemapRect{0, 0, 6, 8}, kTreemapMinArea, items);
  EXPECT_EQ(items.size(), 1u);
  DiskNode root;
  root.is_dir = true;
  root.children.push_back(file_node(1000));
  root.children.push_back(file_node(1));  // 0.1 pixels wide
  root.size = 1001;
  items.clear();
  layout_disk_treemap(root, {}, TreemapRect{0, 0, 100, 10}, kTreemapMinArea, items);
  EXPECT_EQ(items.size(), 2u);
  // Index paths grow from the one passed in: the root has {}, so its first child has {0}.
  EXPECT_EQ(items[1].index_path, std::vector<size_t>{0});
}

TEST(ExtensionColor, HashedHueAndGreyWithoutExtension) {
  // Case is ignored and only the last extension counts, so .tar.gz colours as .gz. A dot at the
  // very start or end makes no extension, and such names get the same grey as README.
  EXPECT_EQ(extension_color("notes.txt"), (Rgba{0x65, 0xCA, 0xE0, 255}));
  EXPECT_EQ(extension_color("NOTES.TXT"), extension_color("notes.txt"));
  EXPECT_EQ(extension_color("archive.tar.gz"), extension_color("photo.GZ"));
  EXPECT_EQ(extension_color(".gitignore"), (Rgba{130, 132, 140, 255}));
  EXPECT_EQ(extension_color("README"), (Rgba{130, 132, 140, 255}));
  EXPECT_EQ(extension_color("trailing."), (Rgba{130, 132, 140, 255}));
}

}  // namespace

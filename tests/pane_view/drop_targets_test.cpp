/*
 * Checks where a dragged set of entries would land and what dropping it there leads to. A table of
 * pointer positions goes through drop_target_at over fixed rectangles, with no window involved.
 * The plans then use a temporary folder: plan_drop takes the dragged paths, a target and, for a
 * pane target, the tab shown there, and answers with a variant that refuses, asks, or names the
 * copy to start. The debug and log texts are compared letter by letter.
 */
#include <gtest/gtest.h>

#include "pane_view/drop_targets.h"
#include "text/lang.h"
#include "languages.h"
#include "panes/pane.h"
#include "pane_test_files.h"
#include "case_names.h"

namespace quillmoor {
namespace {

// Rectangles are left, top, right, bottom. The two rows share the edge y = 40, and /l/sub stands
// first in the list although it lies lower on the screen, so list order decides a hit on that
// edge.
const std::vector<DropZone> kLeft = {{"/l/sub", {0, 40, 100, 60}}, {"/l", {0, 20, 100, 40}}};
const std::vector<DropZone> kRight = {{"/r/dir", {110, 20, 210, 40}}};
// The panes meet at x = 105.
const PaneRects kRects = {DropRect{0, 0, 105, 300}, DropRect{105, 0, 210, 300}};

// One pointer position; an empty want means that nothing can be dropped there.
struct HitCase {
  const char* what;
  float x, y;
  PaneSide source;
  std::vector<fs::path> dragged;
  std::optional<DropTarget> want;
};

class HitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTest, Target) {
  const HitCase& c = GetParam();
  EXPECT_EQ(drop_target_at(c.x, c.y, kLeft, kRight, kRects, c.source, c.dragged), c.want) << c.what;
}

// At (50, 40) both left rows match. Dragging /l/a picks /l/sub, while dragging "/l/sub/" skips
// that row despite the trailing slash and falls through to /l. At (50, 200) no row matches, and
// the pane itself is a target only when the drag came from the other side. The point (210, 300) is
// the far corner, so right and bottom edges count as inside.
INSTANTIATE_TEST_SUITE_P(
    Cases, HitTest,
    ::testing::Values(
        HitCase{"folder row of the other pane", 150, 30, PaneSide::Left, {"/l/a"}, DropOnFolder{"/r/dir"}},
        HitCase{"folder row of the source pane", 50, 50, PaneSide::Left, {"/l/a"}, DropOnFolder{"/l/sub"}},
        HitCase{"shared edge belongs to the first row", 50, 40, PaneSide::Left, {"/l/a"}, DropOnFolder{"/l/sub"}},
        HitCase{"own row skipped, next one below it", 50, 40, PaneSide::Left, {"/l/sub/"}, DropOnFolder{"/l"}},
        HitCase{"empty area of the other pane", 150, 200, PaneSide::Left, {"/l/a"}, DropOnPane{PaneSide::Right}},
        HitCase{"empty area of the source pane", 50, 200, PaneSide::Left, {"/l/a"}, std::nullopt},
        HitCase{"right edge of the other pane included", 210, 300, PaneSide::Left, {}, DropOnPane{PaneSide::Right}},
        HitCase{"outside the window", 500, 500, PaneSide::Right, {}, std::nullopt},
        HitCase{"from the right into the left pane", 50, 200, PaneSide::Right, {"/r/x"},
                DropOnPane{PaneSide::Left}}),
    qmtest::case_names([](const HitCase& c) { return c.what; }));

TEST(DropTargets, NormalisationKeepsCaseAndSlashes) {
  EXPECT_EQ(normalize_drop_path("/Data/Photos//"), "/Data/Photos");
  EXPECT_NE(normalize_drop_path("/data/photos"), normalize_drop_path("/Data/Photos"));
  EXPECT_EQ(normalize_drop_path("/a\\b"), "/a\\b");  // a backslash is part of a Linux name
}

TEST(DropTargets, DebugForms) {
  EXPECT_EQ(describe_drop_target(std::nullopt), "None");
  EXPECT_EQ(describe_drop_target(DropOnPane{PaneSide::Right}), "Some(PaneFolder(Right))");
  // The path holds one backslash and the debug form doubles it; the C++ literal doubles both
  // again, hence four.
  EXPECT_EQ(describe_drop_target(DropOnFolder{"/a\\b"}), "Some(Folder(\"/a\\\\b\"))");
  // The cursor is printed as whole numbers, the window position with one decimal, so 12 appears as
  // 12.0.
  EXPECT_EQ(drop_log_line(12, 7, 1.25f, std::array<float, 2>{12, 7.5f}, std::nullopt, std::nullopt),
            "Glisser-deposer relache : curseur=(12, 7) ppp=1.25 via_hwnd=Some((12.0, 7.5)) via_viewport=None "
            "cible=None");
}

class DropPlans : public ::testing::Test {
 protected:
  qmtest::ScopedLanguages languages_{Lang::En};
  void SetUp() override {
    fs::create_directories(dir / "src" / "inner");
    fs::create_directories(dir / "Src");  // differs only in case: another folder here
    qmtest::make_file(dir / "src" / "x.txt");
  }
  // Any plan that is no refusal gives an empty string, so a comparison with a message fails
  // readably instead of throwing.
  std::string refusal(const DropPlan& plan) {
    auto* r = std::get_if<DropRefused>(&plan);
    return r ? r->status : "";
  }
  qmtest::TempDir dir;
};

TEST_F(DropPlans, RefusalsAndTheCopyOrMoveQuestion) {
  const fs::path x = dir / "src" / "x.txt", src = dir / "src";
  // Appending "" leaves a trailing slash on the path, so this also shows that the folder is
  // recognised in that spelling. A folder target needs no tab, hence the null pointer.
  EXPECT_EQ(refusal(plan_drop({x}, DropOnFolder{src / ""}, nullptr)), "These items are already in that folder.");
  EXPECT_EQ(refusal(plan_drop({src}, DropOnFolder{src / "inner"}, nullptr)), "Cannot drop a folder into itself.");
  // The mend: a folder whose name differs only in case is another folder.
  auto plan = plan_drop({x}, DropOnFolder{dir / "Src"}, nullptr);
  // Stops here on another kind of plan, since std::get below would throw.
  ASSERT_TRUE(std::holds_alternative<DropAskCopyOrMove>(plan));
  EXPECT_EQ(std::get<DropAskCopyOrMove>(plan).destination, dir / "Src");
  // "src2" starts with "src" but does not lie inside it
  EXPECT_TRUE(std::holds_alternative<DropAskCopyOrMove>(plan_drop({src}, DropOnFolder{dir / "src2"}, nullptr)));
}

TEST_F(DropPlans, PaneTargetsUseTheOtherTabsFolder) {
  Tab same(dir / "src");
  EXPECT_EQ(refusal(plan_drop({dir / "src" / "x.txt"}, DropOnPane{PaneSide::Right}, &same)),
            "These items are already in that folder.");
  Tab archive(dir / "Src");
  // Having an archive location is enough to change the plan: the drop is then handed over as a
  // copy to the other pane, with no copy or move question.
  archive.archive = ArchiveLocation{};
  EXPECT_TRUE(std::holds_alternative<DropCopyToOtherPane>(
      plan_drop({dir / "src" / "x.txt"}, DropOnPane{PaneSide::Right}, &archive)));
}

TEST_F(DropPlans, AnotherVolumeQueuesACopyAtOnce) {
  // /proc is never a volume of its own in the mount table, so take a path
  // without a volume key: a relative one.
  auto plan = plan_drop({"relative/x.txt"}, DropOnFolder{dir / "Src"}, nullptr);
  // With no volume key to show that both ends share a volume, the copy is queued without asking.
  EXPECT_TRUE(std::holds_alternative<DropQueueCopy>(plan));
}

}  // namespace
}  // namespace quillmoor

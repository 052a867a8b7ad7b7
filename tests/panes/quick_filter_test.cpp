// The quick filter as the keys edit it, and moving between the tabs of a
// pane, on real folders.
#include <gtest/gtest.h>

#include "panes/pane.h"
#include "panes/quick_filter.h"
#include "pane_test_files.h"
#include "tab_entries.h"

using namespace quillmoor;

namespace {

// Exercises the functions that edit a tab's quick filter by typing, trimming and clearing, and the
// way a pane moves between its tabs. SetUp gives each test a fresh temporary folder "d" with three
// files, one of them with an accented name. The tests build their own Tab or Pane on it, call the
// functions and read the public fields back.
class QuickFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(t / "d");
    for (const char* f : {"apple", "banana", "caf\u00e9"}) qmtest::make_file(t / "d" / f);
  }
  qmtest::TempDir t;
};

TEST_F(QuickFilter, TypingAppendsAndPutsTheCursorOnTheFirstRowShown) {
  Tab tab(t / "d");
  // Starting away from row 0 makes the jump back to it visible in the check below.
  tab.cursor = 3;
  type_into_quick_filter(tab, "an");
  EXPECT_EQ(tab.filter, "an");
  EXPECT_TRUE(tab.filter_active);
  EXPECT_EQ(tab.cursor, 0u);  // ".." stays shown and comes first
  EXPECT_TRUE(tab.scroll_to_cursor);
  // A second call adds to the text already there: "an" and then "a" give "ana".
  type_into_quick_filter(tab, "a");
  EXPECT_EQ(tab.filter, "ana");
}

TEST_F(QuickFilter, NothingTypedChangesNothing) {
  Tab tab(t / "d");
  tab.cursor = 2;
  type_into_quick_filter(tab, "");
  EXPECT_FALSE(tab.filter_active);
  EXPECT_EQ(tab.cursor, 2u);
  EXPECT_FALSE(tab.scroll_to_cursor);
}

TEST_F(QuickFilter, TrimTakesOneWholeCharacterAndStopsTheFilterWhenEmpty) {
  Tab tab(t / "d");
  // In UTF-8 the é takes two bytes, so the filter holds three and the first trim must remove two
  // of them.
  type_into_quick_filter(tab, "f\u00e9");
  ASSERT_TRUE(trim_quick_filter(tab));
  EXPECT_EQ(tab.filter, "f");  // both bytes of the é go
  EXPECT_TRUE(tab.filter_active);
  ASSERT_TRUE(trim_quick_filter(tab));
  EXPECT_EQ(tab.filter, "");
  EXPECT_FALSE(tab.filter_active);
  EXPECT_FALSE(trim_quick_filter(tab));  // the caller goes to the parent instead
}

TEST_F(QuickFilter, AnActiveButEmptyFilterIsNotTrimmed) {
  Tab tab(t / "d");
  // Trimming needs both an active filter and some text; each half of this test supplies just one
  // of the two.
  tab.filter_active = true;
  EXPECT_FALSE(trim_quick_filter(tab));
  EXPECT_TRUE(tab.filter_active);
  tab.filter_active = false;
  tab.filter = "left over";
  EXPECT_FALSE(trim_quick_filter(tab));
  EXPECT_EQ(tab.filter, "left over");
}

TEST_F(QuickFilter, ClearingDropsTheSelectionToo) {
  Tab tab(t / "d");
  type_into_quick_filter(tab, "ap");
  tab.selection.insert(t / "d" / "apple");
  clear_quick_filter(tab);
  EXPECT_EQ(tab.filter, "");
  EXPECT_FALSE(tab.filter_active);
  EXPECT_TRUE(tab.selection.empty());
}

TEST_F(QuickFilter, TabsOfAPaneWrapAroundBothWays) {
  Pane pane(t / "d");
  pane.duplicate_tab();
  pane.duplicate_tab();
  // Each duplicate becomes the active tab, so two of them leave three tabs with the last one,
  // index 2, shown.
  ASSERT_EQ(pane.active, 2u);
  pane.show_next_tab();
  EXPECT_EQ(pane.active, 0u);
  pane.show_previous_tab();
  EXPECT_EQ(pane.active, 2u);
  pane.show_previous_tab();
  EXPECT_EQ(pane.active, 1u);
  EXPECT_TRUE(pane.show_tab(0));
  EXPECT_EQ(pane.active, 0u);
  // Index 3 is one past the last of the three tabs, so it is refused and the active tab stays.
  EXPECT_FALSE(pane.show_tab(3));
  EXPECT_EQ(pane.active, 0u);
  Pane single(t / "d");
  single.show_next_tab();
  single.show_previous_tab();
  EXPECT_EQ(single.active, 0u);
}

TEST(OtherSide, IsTheOtherOne) {
  EXPECT_EQ(other_side(PaneSide::Left), PaneSide::Right);
  EXPECT_EQ(other_side(PaneSide::Right), PaneSide::Left);
}

}  // namespace

/*
 * Drives tabs on real temporary folders, and then the pane that holds several tabs. A tab lists
 * its folder when it is made; go_to, the history calls and navigate list again, while
 * apply_listing takes a listing made by the caller and reports whether it changed anything. Much
 * of the testing is about what survives such a change: the cursor, the selection, the filter, the
 * typed path and the history. The pane tests cover removing and duplicating tabs and an active
 * index that is out of range.
 */
#include <gtest/gtest.h>

#include "diagnostics/panic.h"
#include "panes/pane.h"
#include "pane_test_files.h"
#include "tab_entries.h"
#include "case_names.h"

using namespace quillmoor;

namespace {

using qmtest::index_of;

class TabTest : public ::testing::Test {
 protected:
  // Each test starts with a holding the folder b and three files, beside an empty folder c. In the
  // default order the rows of a are "..", b, f1.txt, f2.txt, f3.txt, at indices 0 to 4.
  void SetUp() override {
    fs::create_directories(t / "a" / "b");
    fs::create_directories(t / "c");
    for (const char* f : {"f1.txt", "f2.txt", "f3.txt"}) qmtest::make_file(t / "a" / f);
  }
  qmtest::TempDir t;
};

TEST_F(TabTest, NewTabListsWithParentRowFirst) {
  Tab tab(t / "a");
  EXPECT_EQ(qmtest::names_of(tab.entries), (std::vector<std::string>{"..", "b", "f1.txt", "f2.txt", "f3.txt"}));
  EXPECT_TRUE(tab.entries[0].is_parent);
  // The ".." row carries the parent's real path, so opening it is an ordinary visit to that
  // folder.
  EXPECT_EQ(tab.entries[0].path, t.path());
  EXPECT_FALSE(tab.entries[0].modified.has_value());
  EXPECT_FALSE(tab.error.has_value());
  EXPECT_EQ(tab.path_text, (t / "a").string());
  EXPECT_EQ(tab.cursor, 0u);
  EXPECT_TRUE(tab.is_local());
}

// A failed listing still offers the ".." row, so the user can leave; the text is the system's
// message for error 2, a missing file or folder.
TEST_F(TabTest, MissingFolderGivesParentRowAndTheError) {
  Tab tab(t / "missing");
  ASSERT_EQ(tab.entries.size(), 1u);
  EXPECT_TRUE(tab.entries[0].is_parent);
  EXPECT_EQ(tab.error, "No such file or directory (os error 2)");
}

TEST_F(TabTest, RootHasNoParentRow) {
  Tab tab("/");
  ASSERT_FALSE(tab.entries.empty());
  EXPECT_FALSE(tab.entries[0].is_parent);
  EXPECT_EQ(tab.title(), "/");
}

TEST_F(TabTest, HistoryBackForwardAndUp) {
  Tab tab(t / "a");
  tab.go_to(t / "a" / "b", false);
  // A visit puts the folder that was left on the back list.
  EXPECT_EQ(tab.back, std::vector<fs::path>{t / "a"});
  EXPECT_TRUE(tab.scroll_to_cursor);
  tab.go_back(false);
  EXPECT_EQ(tab.path, t / "a");
  EXPECT_EQ(tab.forward, std::vector<fs::path>{t / "a" / "b"});
  EXPECT_TRUE(tab.back.empty());
  tab.go_forward(false);
  EXPECT_EQ(tab.path, t / "a" / "b");
  tab.go_back(false);
  // A new visit after going back drops the forward list, since those folders no longer follow from
  // the current one.
  tab.go_to(t / "c", false);
  EXPECT_TRUE(tab.forward.empty());

  // Going up counts as a visit: back holds a and then c, so two steps back lead through c to a,
  // and the third finds nothing.
  tab.go_up(false);
  EXPECT_EQ(tab.path, t.path());
  EXPECT_EQ(tab.back.back(), t / "c");
  tab.go_back(false);
  tab.go_back(false);
  tab.go_back(false);  // empty history: nothing happens
  EXPECT_EQ(tab.path, t / "a");
}

TEST_F(TabTest, UpAtTheRootDoesNothing) {
  Tab tab("/");
  tab.go_up(false);
  EXPECT_EQ(tab.path, fs::path("/"));
  EXPECT_TRUE(tab.back.empty());
}

TEST_F(TabTest, GoToTheSameFolderOnlyReloads) {
  Tab tab(t / "a");
  tab.go_to(t / "c", false);
  tab.go_back(false);  // back = [], forward = [c]
  tab.go_to(t / "a" / "b", false);
  tab.go_back(false);  // at a, forward = [a/b]
  tab.filter = "f";
  tab.filter_active = true;
  tab.toggle_selection(t / "a" / "f2.txt");
  // f3.txt is at index 4 here. The new f0.txt sorts before it and moves it to 5, so keeping the
  // index would leave the cursor on f2.txt.
  tab.cursor = index_of(tab, "f3.txt");
  qmtest::make_file(t / "a" / "f0.txt");
  // The extra "." is a different spelling of the same folder. It must count as a reload; as a
  // visit it would clear the forward list, the filter and the selection.
  tab.go_to(t / "a" / ".", false);
  EXPECT_EQ(tab.forward, std::vector<fs::path>{t / "a" / "b"});
  EXPECT_EQ(tab.filter, "f");
  EXPECT_TRUE(tab.filter_active);
  EXPECT_TRUE(tab.selection.contains(t / "a" / "f2.txt"));
  EXPECT_EQ(tab.entries[tab.cursor].name, "f3.txt");  // restored by entry, not index
  EXPECT_NE(qmtest::find_entry(tab.entries, "f0.txt"), nullptr);
}

TEST_F(TabTest, StraightToAnAncestorPutsTheCursorOnTheFolderLeft) {
  Tab tab(t / "a" / "b");
  tab.go_to(t.path(), false);
  // the old ".." row named t/a, so the cursor lands on that row
  EXPECT_EQ(tab.entries[tab.cursor].path, t / "a");
}

TEST_F(TabTest, GoToClearsFilterSelectionAndCursor) {
  Tab tab(t / "a");
  tab.filter = "x";
  tab.filter_active = true;
  tab.select_all();
  // The folder c has only its ".." row, so an index kept from a would lie past the end.
  tab.cursor = 3;
  tab.go_to(t / "c", false);
  EXPECT_TRUE(tab.filter.empty());
  EXPECT_FALSE(tab.filter_active);
  EXPECT_TRUE(tab.selection.empty());
  EXPECT_EQ(tab.cursor, 0u);
}

TEST_F(TabTest, RefreshOfAnUnchangedFolderLeavesEverything) {
  Tab tab(t / "a");
  tab.toggle_selection(t / "a" / "f1.txt");
  tab.cursor = index_of(tab, "f2.txt");
  tab.path_text = "being typed";
  // An equal listing returns false and installs nothing, so a refresh does not overwrite a path
  // the user is still typing.
  EXPECT_FALSE(tab.apply_listing(list_local_folder(tab.path, false), true));
  EXPECT_EQ(tab.cursor, index_of(tab, "f2.txt"));
  EXPECT_TRUE(tab.selection.contains(t / "a" / "f1.txt"));
  EXPECT_EQ(tab.path_text, "being typed");
}

TEST_F(TabTest, RefreshInstallsChangesKeepsCursorEntryAndPrunesSelection) {
  Tab tab(t / "a");
  tab.toggle_selection(t / "a" / "f1.txt");
  tab.toggle_selection(t / "a" / "f3.txt");
  tab.cursor = index_of(tab, "f2.txt");
  // The selected f1.txt disappears and must leave the selection, while f3.txt stays selected
  // because it is still listed.
  fs::remove(t / "a" / "f1.txt");
  qmtest::make_file(t / "a" / "e.txt");  // sorts before f2: the cursor must follow its entry
  EXPECT_TRUE(tab.apply_listing(list_local_folder(tab.path, false), true));
  EXPECT_EQ(tab.entries[tab.cursor].name, "f2.txt");
  EXPECT_FALSE(tab.selection.contains(t / "a" / "f1.txt"));
  EXPECT_TRUE(tab.selection.contains(t / "a" / "f3.txt"));
}

TEST_F(TabTest, DeletedEntryUnderTheCursorKeepsTheIndexOrTheLastRow) {
  Tab tab(t / "a");
  tab.cursor = index_of(tab, "f2.txt");
  // The cursor is at index 3. Without f2.txt that index holds f3.txt; once f3.txt goes too, three
  // rows remain and the cursor is pulled back to 2.
  size_t before = tab.cursor;
  fs::remove(t / "a" / "f2.txt");
  EXPECT_TRUE(tab.apply_listing(list_local_folder(tab.path, false), true));
  EXPECT_EQ(tab.cursor, before);
  EXPECT_EQ(tab.entries[tab.cursor].name, "f3.txt");
  fs::remove(t / "a" / "f3.txt");
  EXPECT_TRUE(tab.apply_listing(list_local_folder(tab.path, false), true));
  EXPECT_EQ(tab.cursor, tab.entries.size() - 1);
}

TEST_F(TabTest, AChangedSizeOrTimeIsSeenByTheRefresh) {
  Tab tab(t / "a");
  // The names are the same as before, so only the entry's other fields can reveal the change.
  qmtest::make_file(t / "a" / "f1.txt", 10);
  EXPECT_TRUE(tab.apply_listing(list_local_folder(tab.path, false), true));
  EXPECT_EQ(qmtest::find_entry(tab.entries, "f1.txt")->size, 10u);
}

TEST_F(TabTest, FolderRemovedWhileShown) {
  Tab tab(t / "a" / "b");
  qmtest::make_file(t / "a" / "b" / "x");
  tab.navigate(false);
  tab.select_all();
  tab.cursor = 1;
  // Removes the shown folder together with its parent, so one step up is not enough to reach a
  // folder that exists.
  fs::remove_all(t / "a");
  // A failure counts as a change the first time: it replaces the rows by "..", clears the
  // selection and resets the cursor.
  EXPECT_TRUE(tab.apply_listing(list_local_folder(tab.path, false), true));
  ASSERT_EQ(tab.entries.size(), 1u);
  EXPECT_TRUE(tab.entries[0].is_parent);
  EXPECT_EQ(tab.error, "No such file or directory (os error 2)");
  EXPECT_TRUE(tab.selection.empty());
  EXPECT_EQ(tab.cursor, 0u);
  // An unchanged failure is left alone; going up recovers.
  EXPECT_FALSE(tab.apply_listing(list_local_folder(tab.path, false), true));
  // The first step reaches a, which is gone as well; the second reaches the temporary folder,
  // where the error is cleared.
  tab.go_up(false);
  tab.go_up(false);
  EXPECT_FALSE(tab.error.has_value());
  EXPECT_EQ(tab.path, t.path());
}

TEST_F(TabTest, QuickFilterKeepsTheParentRow) {
  qmtest::make_file(t / "a" / "\xC3\x89t\xC3\xA9.txt");  // Été.txt
  Tab tab(t / "a");
  // The case is swapped on every letter, so the match only works if accented letters are folded
  // too.
  tab.filter = "\xC3\xA9T\xC3\x89";  // éTÉ
  auto visible = tab.visible_indices();
  ASSERT_EQ(visible.size(), 2u);
  EXPECT_EQ(visible[0], 0u);
  EXPECT_EQ(tab.entries[visible[1]].name, "\xC3\x89t\xC3\xA9.txt");
  tab.filter = "nothing matches";
  // The ".." row is shown whatever the filter says, so a filter without matches never hides the
  // way up.
  EXPECT_EQ(tab.visible_indices(), std::vector<size_t>{0});
  tab.filter.clear();
  EXPECT_EQ(tab.visible_indices().size(), tab.entries.size());
}

TEST_F(TabTest, SelectionRules) {
  Tab tab(t / "a");
  EXPECT_TRUE(tab.selected_paths().empty());  // cursor on ".."
  tab.cursor = index_of(tab, "f2.txt");
  // With nothing selected, selected_paths falls back to the row under the cursor, unless that is
  // "..". collect_selected_paths has no such fallback and returns only what was really selected.
  EXPECT_EQ(tab.selected_paths(), std::vector<fs::path>{t / "a" / "f2.txt"});
  EXPECT_TRUE(tab.collect_selected_paths().empty());
  tab.toggle_selection(t / "a" / "f3.txt");
  tab.toggle_selection(t / "a" / "b");
  // b comes first although f3.txt was selected earlier.
  EXPECT_EQ(tab.selected_paths(), (std::vector<fs::path>{t / "a" / "b", t / "a" / "f3.txt"}));  // listing order
  tab.toggle_selection(t / "a" / "f3.txt");
  EXPECT_EQ(tab.selected_paths(), std::vector<fs::path>{t / "a" / "b"});
  tab.filter = "zzz";  // hidden by the filter, still acted on
  tab.select_all();
  // The four are b and the three files; the parent's path, carried by the ".." row, must never be
  // among them.
  EXPECT_EQ(tab.selected_paths().size(), 4u);
  EXPECT_FALSE(tab.selection.contains(t.path()));
  // Equal paths in another spelling are one selection entry.
  tab.toggle_selection(t / "a" / "." / "b");
  EXPECT_FALSE(tab.selection.contains(t / "a" / "b"));
}

TEST_F(TabTest, CursorOperations) {
  for (int i = 0; i < 6; ++i) qmtest::make_file(t / "c" / ("g" + std::to_string(i)));
  Tab tab(t / "c");  // ".." + 6 files = 7 rows... plus none
  ASSERT_EQ(tab.entries.size(), 7u);
  tab.cursor = 3;
  // Moving past either end stops at the first or last row: 3 - 15 gives 0, and 0 + 15 gives 6.
  tab.move_cursor(-15);
  EXPECT_EQ(tab.cursor, 0u);
  tab.move_cursor(15);
  EXPECT_EQ(tab.cursor, 6u);
  tab.scroll_to_cursor = false;
  // Unlike move_cursor, set_cursor ignores an index past the end and does not request scrolling
  // either.
  tab.set_cursor(7);
  EXPECT_EQ(tab.cursor, 6u);
  EXPECT_FALSE(tab.scroll_to_cursor);
  tab.set_cursor(0);
  tab.toggle_select_and_advance();  // on "..": no selection, cursor moves
  EXPECT_TRUE(tab.selection.empty());
  EXPECT_EQ(tab.cursor, 1u);
  tab.toggle_select_and_advance();
  EXPECT_TRUE(tab.selection.contains(t / "c" / "g0"));
  tab.set_cursor(6);
  // On the last row there is nowhere to advance to, so the cursor stays.
  tab.toggle_select_and_advance();
  EXPECT_EQ(tab.cursor, 6u);
}

TEST_F(TabTest, ResortByFolderSizesKeepsParentFirstAndCursorOnItsEntry) {
  fs::create_directory(t / "a" / "big");
  Tab tab(t / "a");
  tab.sort_column = SortColumn::Size;
  tab.sort_order = SortOrder::Desc;
  // Setting the column and order does not sort by itself; the reload applies them.
  tab.navigate(false);
  tab.cursor = index_of(tab, "b");
  // Sizes of folders arrive through the lookup and not from the listing. With 1000 for big and 5
  // for b, big goes first in descending order, and the cursor has to stay on b.
  tab.resort([&](const fs::path& p) -> std::optional<uint64_t> {
    if (p == t / "a" / "big") return 1000;
    if (p == t / "a" / "b") return 5;
    return std::nullopt;
  });
  EXPECT_EQ(qmtest::names_of(tab.entries)[0], "..");
  EXPECT_EQ(qmtest::names_of(tab.entries)[1], "big");
  EXPECT_EQ(qmtest::names_of(tab.entries)[2], "b");
  EXPECT_EQ(tab.entries[tab.cursor].name, "b");
}

TEST_F(TabTest, TitleOfALocalTab) {
  Tab tab(t / "a" / "b");
  EXPECT_EQ(tab.title(), "b");
}

// ---- Pane ----

struct RemoveCase {
  size_t tabs;
  size_t active;
  // May lie past the last tab, in which case nothing is removed.
  size_t remove;
  std::vector<const char*> expected_tabs;
  size_t expected_active;
};

class PaneRemoveTest : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(PaneRemoveTest, RemovesAndKeepsTheShownTabSensible) {
  const auto& c = GetParam();
  qmtest::TempDir t;
  const char* names[] = {"A", "B", "C"};
  for (const char* n : names) fs::create_directory(t / n);
  Pane pane(t / "A");
  // Starts at 1 because the pane already opens with its first tab on A.
  for (size_t i = 1; i < c.tabs; ++i) pane.tabs.emplace_back(t / names[i]);
  pane.active = c.active;
  pane.remove_tab(c.remove);
  std::vector<std::string> shown;
  for (const Tab& tab : pane.tabs) shown.push_back(tab.title());
  EXPECT_EQ(shown, std::vector<std::string>(c.expected_tabs.begin(), c.expected_tabs.end()));
  EXPECT_EQ(pane.active, c.expected_active);
}

// The active index is kept and only lowered when it would pass the end. Removing A with C active
// turns index 2 into 1, still C; with B active, index 1 stays and now means C.
INSTANTIATE_TEST_SUITE_P(Table, PaneRemoveTest,
                         ::testing::Values(RemoveCase{1, 0, 0, {"A"}, 0},             // last tab stays
                                           RemoveCase{3, 0, 3, {"A", "B", "C"}, 0},   // out of range
                                           RemoveCase{3, 2, 0, {"B", "C"}, 1},        // C still shown
                                           RemoveCase{3, 1, 0, {"B", "C"}, 1},        // C shown next
                                           RemoveCase{2, 1, 1, {"A"}, 0}),
    qmtest::case_names([](const RemoveCase& c) { return "remove " + std::to_string(c.remove) + " of " + std::to_string(c.tabs) + " active " + std::to_string(c.active); }));

// Only the folder is carried over. The sort order, the pin and the filter of the copied tab are
// set to unusual values first, so the defaults in the new tab can be told apart.
TEST(PaneTest, DuplicateTabIsFreshLastAndActive) {
  qmtest::TempDir t;
  for (const char* f : {"a", "b", "c"}) qmtest::make_file(t / f);
  Pane pane(t.path());
  Tab& first = pane.active_tab();
  first.sort_order = SortOrder::Desc;
  first.pinned = true;
  first.filter = "a";
  first.navigate(false);
  // The call returns 2, while the index of the new tab is 1.
  EXPECT_EQ(pane.duplicate_tab(), 2u);
  EXPECT_EQ(pane.active, 1u);
  // Fetched again because the active tab is now the new one.
  const Tab& copy = pane.active_tab();
  EXPECT_EQ(copy.path, t.path());
  EXPECT_EQ(copy.sort_order, SortOrder::Asc);
  EXPECT_FALSE(copy.pinned);
  EXPECT_TRUE(copy.filter.empty());
  EXPECT_EQ(qmtest::names_of(copy.entries), (std::vector<std::string>{"..", "a", "b", "c"}));
}

TEST(PaneTest, SideNames) {
  EXPECT_EQ(pane_side_name(PaneSide::Left), "Left");
  EXPECT_EQ(pane_side_name(PaneSide::Right), "Right");
}

TEST(PaneTest, ActiveIndexOutOfRangeIsABrokenInvariant) {
  qmtest::TempDir t;
  Pane pane(t.path());
  // Written straight into the field, since no pane method is expected to leave such an index
  // behind.
  pane.active = 5;
  // The panic arrives as an exception, and its message must give both the bad index and the number
  // of tabs. Reaching the line after the call means that no check was made.
  try {
    (void)pane.active_tab();
    ADD_FAILURE() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.message(), "pane: active tab 5 out of 1 tabs");
  }
}

}  // namespace

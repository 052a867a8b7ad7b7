/*
 * Follows tab sessions from live panes into a numbered slot, out to the configuration file and
 * back into other panes. Saving changes the AppConfig in memory and writes it; the tests then call
 * load_config() to see what reached the disk. The fixture gives them real folders below an
 * isolated home, because a restored tab whose folder is gone falls back to the home folder. The
 * remaining tests cover slots that can't be restored, naming and deleting, and a save that fails.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "text/lang.h"
#include "languages.h"
#include "shell/session_slots.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

class SessionSlots : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b", "c"}) fs::create_directories(home_.root() / "data" / name);
    fs::create_directories(home_.home());
  }
  fs::path dir(const char* name) const { return home_.root() / "data" / name; }
  std::array<Pane, 2> panes_on(const char* left, const char* right) { return {Pane(dir(left)), Pane(dir(right))}; }

  qmtest::IsolatedHome home_;
  // Expected texts such as "Session 2" are compared in English, so the language is fixed for the
  // fixture's lifetime.
  qmtest::ScopedLanguages languages_{Lang::En};
};

TEST_F(SessionSlots, SaveThenRestoreRoundTripsThroughTheFile) {
  AppConfig config = default_config();
  auto panes = panes_on("a", "b");
  // The copy becomes the active tab, which is why the left side is expected back with active 1.
  // Tab 0 is pinned only after the copy was made, so tab 1 stays unpinned.
  panes[0].duplicate_tab();
  panes[0].tabs[1].go_to(dir("c"), false);
  panes[0].tabs[1].sort_column = SortColumn::Size;
  panes[0].tabs[1].sort_order = SortOrder::Desc;
  panes[0].tabs[0].pinned = true;
  config.view_mode = ViewMode::Icons;
  ASSERT_TRUE(save_session_slot(config, panes, PaneSide::Right, 3, "Work").has_value());
  EXPECT_EQ(config.sessions.size(), kSessionSlots);
  EXPECT_EQ(config.active_session, 3u);

  // Read back from disk rather than reusing config, so the checks below prove what the file holds.
  AppConfig loaded = load_config();
  ASSERT_TRUE(slot_filled(loaded, 3));
  const TabSession& s = *loaded.sessions[3];
  EXPECT_EQ(s.name, "Work");
  ASSERT_EQ(s.left.tabs.size(), 2u);
  EXPECT_EQ(s.left.active, 1u);
  EXPECT_EQ(s.left.tabs[1], (TabSnapshot{dir("c"), SortColumn::Size, SortOrder::Desc, false}));
  EXPECT_TRUE(s.left.tabs[0].pinned);
  EXPECT_EQ(s.active_side, PaneSide::Right);
  // The text depends on the clock, so only its length is checked: 10 for the date, 1 space, 5 for
  // the time.
  EXPECT_EQ(s.saved_at.size(), 16u);  // dd/mm/yyyy hh:mm

  // The right folder, the active side and the view mode start out different from the saved ones,
  // so the restore has to change them to pass.
  auto other = panes_on("c", "c");
  PaneSide side = PaneSide::Left;
  loaded.view_mode = ViewMode::List;
  auto restored = restore_session_slot(loaded, other, side, 3);
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->status, "Session \"Work\" restored.");
  EXPECT_FALSE(restored->save_error);
  EXPECT_EQ(side, PaneSide::Right);
  EXPECT_EQ(loaded.view_mode, ViewMode::Icons);
  ASSERT_EQ(other[0].tabs.size(), 2u);
  EXPECT_EQ(other[0].active, 1u);
  EXPECT_EQ(other[0].tabs[1].path, dir("c"));
  EXPECT_EQ(other[0].tabs[1].sort_column, SortColumn::Size);
  EXPECT_EQ(other[1].active_tab().path, dir("b"));
  EXPECT_EQ(load_config().view_mode, ViewMode::Icons);  // restoring saved it
}

TEST_F(SessionSlots, DeletedFolderComesBackAsHomeWithItsSortAndPin) {
  // SetUp never creates a/gone, so the first tab can't reopen its folder; the active index 7 lies
  // past the three tabs.
  PaneSnapshot snap{{{dir("a") / "gone", SortColumn::Modified, SortOrder::Desc, true},
                     {dir("b"), SortColumn::Name, SortOrder::Asc, false},
                     {dir("c"), SortColumn::Name, SortOrder::Asc, false}},
                    7};
  Pane pane = apply_pane_snapshots(snap, false);
  ASSERT_EQ(pane.tabs.size(), 3u);
  EXPECT_EQ(pane.active, 2u);  // 7 is limited to the last tab
  EXPECT_EQ(pane.tabs[0].path, home_folder());
  EXPECT_EQ(pane.tabs[0].sort_column, SortColumn::Modified);
  EXPECT_TRUE(pane.tabs[0].pinned);
  // An empty snapshot still gives a pane with one tab.
  EXPECT_EQ(apply_pane_snapshots({}, false).tabs.size(), 1u);
}

TEST_F(SessionSlots, EmptyOrOutOfRangeSlotRestoresNothingAndSavesNothing) {
  AppConfig config = default_config();
  config.view_mode = ViewMode::Icons;
  config.active_session = 4;
  // Only slot 4 is given a session, and it isn't among the slots tried. Its view mode differs from
  // the current one, so applying it by mistake would show.
  config.sessions[4] = capture_tab_session("four", Pane(dir("c")), Pane(dir("c")), PaneSide::Right, ViewMode::List);
  const AppConfig before = config;
  auto panes = panes_on("a", "b");
  // With one tab on the left and two on the right, a partly applied restore would show in the tab
  // counts.
  panes[1].duplicate_tab();
  PaneSide side = PaneSide::Left;
  for (size_t slot : {size_t(0), size_t(8), size_t(9), size_t(12)}) {
    SCOPED_TRACE(slot);
    EXPECT_FALSE(restore_session_slot(config, panes, side, slot));
    EXPECT_EQ(side, PaneSide::Left);
    ASSERT_EQ(panes[0].tabs.size(), 1u);
    EXPECT_EQ(panes[0].active_tab().path, dir("a"));
    ASSERT_EQ(panes[1].tabs.size(), 2u);
    EXPECT_EQ(panes[1].active_tab().path, dir("b"));
    EXPECT_EQ(config, before);  // the active slot and view mode stay
  }
  EXPECT_FALSE(fs::exists(config_path()));  // nothing was saved
}

TEST_F(SessionSlots, FreeSlotNamesRenameAndDelete) {
  AppConfig config = default_config();
  auto panes = panes_on("a", "b");
  ASSERT_TRUE(save_session_slot(config, panes, PaneSide::Left, 0, "one"));
  ASSERT_TRUE(save_session_slot(config, panes, PaneSide::Left, 2, "three"));
  // Slots 0 and 2 are taken, so the gap at 1 comes before the slots after 2.
  EXPECT_EQ(first_free_slot(config), 1u);
  // Slot indexes start at 0 but default names count from 1, so index 1 gives "Session 2". Unicode
  // blanks such as U+00A0 and U+3000 are trimmed like plain spaces.
  EXPECT_EQ(session_name_or_default("   ", 1), "Session 2");
  EXPECT_EQ(session_name_or_default("  x y ", 1), "x y");
  EXPECT_EQ(session_name_or_default("\u00A0\u3000", 1), "Session 2");
  EXPECT_EQ(session_name_or_default("\u2003travail\u00A0", 1), "travail");
  ASSERT_TRUE(rename_session_slot(config, 0, "  renamed "));
  EXPECT_EQ(load_config().sessions[0]->name, "renamed");
  // Renaming an empty slot reports success but must not fill it.
  ASSERT_TRUE(rename_session_slot(config, 5, "nothing"));
  EXPECT_FALSE(slot_filled(config, 5));
  EXPECT_EQ(config.active_session, 2u);
  // Slot 2 was saved last and is the active one, so deleting it also clears active_session, in
  // memory and in the file.
  ASSERT_TRUE(delete_session_slot(config, 2));
  EXPECT_FALSE(config.active_session);
  AppConfig loaded = load_config();
  EXPECT_FALSE(slot_filled(loaded, 2));
  EXPECT_FALSE(loaded.active_session);
  // A default-constructed session counts as taken, so no free slot is left.
  for (size_t i = 0; i < kSessionSlots; ++i) config.sessions[i] = TabSession{};
  EXPECT_FALSE(first_free_slot(config));
}


TEST_F(SessionSlots, FailedSaveSaysWhereAndWhyAndTheSlotIsSavedOnceTheFolderIsBack) {
  // the configuration folder is a file: nothing can be written below it
  fs::path config_dir = config_path().parent_path();
  fs::remove_all(config_dir);
  fs::create_directories(config_dir.parent_path());
  qmtest::write_file(config_dir, "not a folder");
  AppConfig config = default_config();
  auto panes = panes_on("a", "b");
  auto saved = save_session_slot(config, panes, PaneSide::Right, 2, "kept");
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().find(config_dir.string()), std::string::npos) << saved.error();
  // This is the system's text for ENOTDIR, the error for a path that runs through a plain file.
  EXPECT_NE(saved.error().find("Not a directory"), std::string::npos) << saved.error();
  EXPECT_EQ(qmtest::read_file(config_dir), "not a folder");  // what stood there is untouched
  // The running session keeps the slot, and the next save writes it.
  ASSERT_TRUE(slot_filled(config, 2));
  EXPECT_EQ(config.sessions[2]->name, "kept");
  EXPECT_EQ(config.active_session, 2u);
  // Only the blocking file is removed; save_config() has to create the folder itself.
  fs::remove(config_dir);
  ASSERT_TRUE(save_config(config));
  AppConfig loaded = load_config();
  ASSERT_TRUE(slot_filled(loaded, 2));
  EXPECT_EQ(loaded.sessions[2]->name, "kept");
  EXPECT_EQ(loaded.sessions[2]->active_side, PaneSide::Right);
  EXPECT_EQ(loaded.sessions[2]->left.tabs.at(0).path, dir("a"));
}

}  // namespace
}  // namespace quillmoor

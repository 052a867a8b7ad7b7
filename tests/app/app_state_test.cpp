// The application object driven headless: real folders, a real config file,
// simulated key presses and the real operations queue.
#include <gtest/gtest.h>

#include <thread>

#include <sys/mount.h>
#include <unistd.h>

#include "test_keys.h"
#include "app/app_state/app_state.h"
#include "app/kit/fonts.h"
#include "languages.h"
#include "app/app_state/chrome_apply.h"
#include "app/chrome/chrome.h"
#include "kit_headless.h"
#include "text/lang.h"
#include "diagnostics/log.h"
#include "shell/session_slots.h"
#include "tab_entries.h"
#include "temp_dir.h"
#include "wait.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;
using qmtest::index_of;
using namespace qmtest::keys;

// Tests AppState's keys, tabs, sessions, copies and tool windows by calling it directly, mostly
// without drawing. make() builds an application on root()/left and root()/right, which SetUp fills
// first, and keys() hands over a list of presses as the input of one single frame. Background work
// moves only when a test calls logic or drain_background, so tests that need a result poll for it.
// Settings are read back with load_config(), which shows that they reached the disk and not just
// app->config.
class AppStateTest : public testing::Test {
 protected:
  // The first member, so English is in force before the others are built; the tests compare
  // English texts.
  qmtest::ScopedLanguages languages_{Lang::En};
  void SetUp() override {
    for (const char* name : {"left/sub", "right", "other"}) fs::create_directories(root() / name);
    qmtest::write_file(root() / "left/apple.txt", "apple");
    qmtest::write_file(root() / "left/banana.txt", "banana!");
    gui_->shut_down();  // no SDL here: repaint requests are only recorded
    // The application gets the same context that the tests ask about its waits and repaints.
    cc_.ctx = gui_;
  }
  fs::path root() const { return home_.root() / "data"; }

  // about is turned round into hide_about_on_startup, so by default no dialog is open. That
  // matters for keys(): an open modal dialog keeps most keys from acting.
  std::unique_ptr<AppState> make(std::optional<fs::path> start = std::nullopt, bool about = false) {
    AppConfig config = default_config();
    config.left_path = root() / "left";
    config.right_path = root() / "right";
    config.hide_about_on_startup = !about;
    config.lang = Lang::En;
    auto app = std::make_unique<AppState>(cc_, config, start, std::nullopt);
    app->dir_watcher.reset();  // the 30-second refresh is not under test here
    return app;
  }
  // Presses and typed characters travel separately: a letter for the filter goes in texts, a key
  // such as Backspace in presses.
  void keys(AppState& app, std::vector<PressedKey> presses, std::vector<std::string> texts = {}) {
    FrameInput input{std::move(presses), std::move(texts)};
    app.handle_keys(*gui_, input);
  }

  qmtest::IsolatedHome home_;
  qmtest::KitContext kit_;
  std::shared_ptr<GuiContext> gui_ = std::make_shared<GuiContext>(0);
  CreationContext cc_;
};

TEST_F(AppStateTest, BuildsPanesFromTheSavedFoldersAndTheStartFile) {
  auto app = make(root() / "left/banana.txt", true);
  EXPECT_TRUE((app->dialog && std::holds_alternative<dialog::About>(*app->dialog)));
  Tab& left = app->active_tab(PaneSide::Left);
  EXPECT_EQ(left.path, root() / "left");
  EXPECT_EQ(app->active_tab(PaneSide::Right).path, root() / "right");
  // The start file decides the cursor and the selection, not just the folder; index_of gives its
  // row in the listing, where ".." also takes one.
  EXPECT_EQ(left.cursor, index_of(left, "banana.txt"));
  EXPECT_TRUE(left.selection.contains(root() / "left/banana.txt"));
  EXPECT_TRUE(left.scroll_to_cursor);
}

TEST_F(AppStateTest, StartsFromTheActiveSessionSlot) {
  {
    AppConfig config = default_config();
    std::array<Pane, 2> panes{Pane(root() / "other"), Pane(root() / "left")};
    // The slot is saved with Icons and the plain settings with List, so the two sources can be
    // told apart: Icons in the running application means it started from the slot, and List on
    // disk means the start wrote nothing back.
    config.view_mode = ViewMode::Icons;
    ASSERT_TRUE(save_session_slot(config, panes, PaneSide::Right, 1, "s"));
    config.view_mode = ViewMode::List;
    ASSERT_TRUE(save_config(config));
    auto app = std::make_unique<AppState>(cc_, config, std::nullopt, std::nullopt);
    // The side, the folder and the view mode all come from the slot, whose panes are other and
    // left with the right side active.
    EXPECT_EQ(app->active_side, PaneSide::Right);
    EXPECT_EQ(app->active_tab(PaneSide::Left).path, root() / "other");
    EXPECT_EQ(app->config.view_mode, ViewMode::Icons);
    EXPECT_EQ(load_config().view_mode, ViewMode::List);  // not saved at start
  }
}

TEST_F(AppStateTest, ReportErrorLogsAWarnRecordAndReplacesTheDialog) {
  qmtest::TempDir logs;
  log_init_sink(logs.path());
  // About is open at first, so the error has a dialog to replace.
  auto app = make(std::nullopt, true);
  app->report_error("Cannot open", "No such file");
  log_init_sink({});
  auto* m = (app->dialog ? std::get_if<dialog::Message>(&*app->dialog) : nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->title, "Cannot open");
  EXPECT_EQ(m->text, "No such file");
  std::string log = qmtest::read_file(logs.path() / kLogFileName);
  EXPECT_NE(log.find("WARN"), std::string::npos) << log;
  // The record keeps its French wording although the interface is in English, and joins title and
  // text with " - ".
  EXPECT_NE(log.find("Erreur affichee : Cannot open - No such file"), std::string::npos) << log;
  EXPECT_FALSE(app->status);
}

TEST_F(AppStateTest, CloseTabKeepsThePaneValid) {
  auto app = make();
  Pane& p = app->pane(PaneSide::Left);
  app->close_tab(PaneSide::Left, 0);  // the last tab stays
  EXPECT_EQ(p.tabs.size(), 1u);
  // Three copies and the first tab make four, with indexes 0 to 3.
  for (int i = 0; i < 3; ++i) p.duplicate_tab();
  p.active = 2;
  app->close_tab(PaneSide::Left, 0);
  EXPECT_EQ(p.tabs.size(), 3u);
  // The active index is not moved down when an earlier tab closes. With four tabs and index 2
  // active, closing tab 0 leaves three tabs, and 2 is still valid as the last of them.
  EXPECT_EQ(p.active, 2u);
  p.tabs[1].pinned = true;
  app->close_tab(PaneSide::Left, 1);
  EXPECT_EQ(p.tabs.size(), 3u);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->first, "Tab pinned: cannot close it (click its pin to unpin it).");
  app->close_tab(PaneSide::Left, 2);
  // Two tabs are left, so the active index 2 would be past the end and is brought back to 1.
  EXPECT_EQ(p.active, 1u);
  // An index past the end is ignored: no tab closes.
  app->close_tab(PaneSide::Left, 9);
  EXPECT_EQ(p.tabs.size(), 2u);
}

TEST_F(AppStateTest, TabThenDownMovesTheCursorOfThePaneActiveBefore) {
  auto app = make();
  keys(*app, {{Key::Tab, none}, {Key::Down, none}});
  EXPECT_EQ(app->active_side, PaneSide::Right);
  // Both presses are in one frame, so Down moves the left cursor from row 0 to row 1 even though
  // Tab has already made the right pane active.
  EXPECT_EQ(app->active_tab(PaneSide::Left).cursor, 1u);
  EXPECT_EQ(app->active_tab(PaneSide::Right).cursor, 0u);
}

// Every key after a Tab of the same frame acts on the pane that was active
// before it, also those that act on "the active tab" (the clipboard here).
TEST_F(AppStateTest, TabThenCtrlCCopiesFromThePaneActiveBefore) {
  auto app = make();
  Tab& left = app->active_tab(PaneSide::Left);
  left.selection.insert(root() / "left/apple.txt");
  keys(*app, {{Key::Tab, none}, {Key::C, ctrl}});
  EXPECT_EQ(app->active_side, PaneSide::Right);
  ASSERT_TRUE(app->clipboard);
  EXPECT_EQ(app->clipboard->paths, std::vector<fs::path>{root() / "left/apple.txt"});
}

TEST_F(AppStateTest, CtrlKOpensThePaletteOnlyWithoutAToolWindow) {
  auto app = make();
  app->open_compare_window();
  ASSERT_TRUE(app->compare);
  keys(*app, {{Key::K, ctrl}});
  EXPECT_FALSE(app->palette_query);
  app->compare.reset();
  keys(*app, {{Key::K, ctrl}});
  ASSERT_TRUE(app->palette_query);
  // The optional is also the open flag: set but empty means the palette is open with nothing typed
  // yet.
  EXPECT_EQ(*app->palette_query, "");
}

TEST_F(AppStateTest, ModalDialogBlocksTheChainButNotZoom) {
  auto app = make(std::nullopt, true);
  // F9 would hide the sidebar, but the open About dialog stops it. Ctrl+Plus is still carried out,
  // and the new scale is saved at once.
  keys(*app, {{Key::F9, none}, {Key::Plus, ctrl}});
  EXPECT_TRUE(app->sidebar_visible);
  EXPECT_FLOAT_EQ(app->config.scale, 1.1f);
  EXPECT_FLOAT_EQ(load_config().scale, 1.1f);
}

TEST_F(AppStateTest, TypeToFilterEscapeAndBackspace) {
  auto app = make();
  Tab& tab = app->active_tab();
  // The space is left out: "a", " " and "n" give the filter "an".
  keys(*app, {}, {"a", " ", "n"});
  EXPECT_EQ(tab.filter, "an");
  EXPECT_TRUE(tab.filter_active);
  EXPECT_EQ(tab.cursor, 0u);  // the ".." row
  EXPECT_TRUE(tab.entries[0].is_parent);
  // With text in the filter Backspace takes off the last character; with an empty one, as at the
  // end of this test, it goes up a folder.
  keys(*app, {{Key::Backspace, none}});
  EXPECT_EQ(tab.filter, "a");
  keys(*app, {{Key::Escape, none}});
  EXPECT_EQ(tab.filter, "");
  EXPECT_FALSE(tab.filter_active);
  keys(*app, {{Key::F, ctrl}});
  // Ctrl+F makes the filter active while it is still empty, a state that typing alone does not
  // give.
  EXPECT_TRUE(tab.filter_active);
  keys(*app, {{Key::Backspace, none}});  // active but empty: the parent folder
  EXPECT_EQ(app->active_tab().path, root());
}

TEST_F(AppStateTest, CtrlShiftDigitSavesAnEmptySlotThenRestoresIt) {
  auto app = make();
  keys(*app, {{Key::Digit4, ctrl_shift}});
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status->first, "Session saved.");
  AppConfig saved = load_config();
  // Slots count from 0, so the key for 4 fills index 3, and the default name counts from 1 as the
  // key does.
  ASSERT_TRUE(slot_filled(saved, 3));
  EXPECT_EQ(saved.sessions[3]->name, "Session 4");
  // Leaves the saved folder first, so that the restore has something to change back.
  app->active_tab().go_to(root() / "other", false);
  keys(*app, {{Key::Digit4, ctrl_shift}});
  EXPECT_EQ(app->status->first, "Session \"Session 4\" restored.");
  EXPECT_EQ(app->active_tab().path, root() / "left");
}

TEST_F(AppStateTest, FailedSessionSaveShowsTheErrorNotSessionSaved) {
  auto app = make();
  fs::path config_dir = config_path().parent_path();
  fs::remove_all(config_dir);
  // A plain file in place of the config folder makes the save fail even for root, whom folder
  // permissions would not stop.
  qmtest::write_file(config_dir, "a file where the folder should be");
  keys(*app, {{Key::Digit1, ctrl_shift}});
  EXPECT_TRUE((app->dialog && std::holds_alternative<dialog::Message>(*app->dialog)));
  EXPECT_FALSE(app->status);
}

TEST_F(AppStateTest, CtrlHShowsHiddenFilesInEveryTabAndSaves) {
  // The hidden file is in the right pane while the left one is active, so the last check shows
  // that the key lists other tabs again as well.
  qmtest::write_file(root() / "right/.secret", "x");
  auto app = make();
  keys(*app, {{Key::H, ctrl}});
  EXPECT_TRUE(app->config.show_hidden);
  EXPECT_TRUE(load_config().show_hidden);
  const Tab& right = app->active_tab(PaneSide::Right);
  EXPECT_EQ(right.entries.size(), 2u);  // ".." and ".secret"
}

TEST_F(AppStateTest, ClipboardKeepsTheSelection) {
  auto app = make();
  Tab& tab = app->active_tab();
  // Nothing is selected, so the cut takes the entry under the cursor.
  tab.cursor = index_of(tab, "apple.txt");
  keys(*app, {{Key::X, ctrl}});
  ASSERT_TRUE(app->clipboard);
  EXPECT_TRUE(app->clipboard->cut);
  EXPECT_EQ(app->clipboard->paths, std::vector<fs::path>{root() / "left/apple.txt"});
  EXPECT_EQ(app->status->first, "Cut to clipboard");
}

// F5 queues a real copy; logic drains it, writes the journal, reloads the
// tabs and asks for frames while it runs and for the 30-second expiry after.
TEST_F(AppStateTest, F5CopiesThroughTheQueueAndLogicFollowsIt) {
  auto app = make();
  Tab& tab = app->active_tab();
  tab.cursor = index_of(tab, "banana.txt");
  keys(*app, {{Key::F5, none}});
  ASSERT_EQ(app->operations.operations.size(), 1u);
  bool saw_busy_repaint = false;
  // At most 500 rounds of 5 ms, ended by the first journal entry, which is the sign that the copy
  // is finished and recorded.
  for (int i = 0; i < 500 && app->journal.entries.empty(); ++i) {
    app->logic(*gui_);
    // A wait of 0 asks for a frame at once, which is expected while the copy runs.
    // take_due_repaint then uses up that request, so each round sees only what the latest logic
    // call asked for.
    if (gui_->wait_timeout_ms() == 0) saw_busy_repaint = true;
    gui_->take_due_repaint();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(saw_busy_repaint);
  ASSERT_EQ(app->journal.entries.size(), 1u);
  EXPECT_EQ(qmtest::read_file(root() / "right/banana.txt"), "banana!");
  const Tab& right = app->active_tab(PaneSide::Right);
  EXPECT_EQ(right.entries.size(), 2u);  // reloaded: ".." and the copy
  // The copy's own folder events and the reload they start may still ask
  // for a frame or two on a busy machine; once they are drained, the
  // record's expiry is the next frame asked for.
  int timeout = 0;
  // Goes on until the wait exceeds 25 seconds, for at most 300 rounds of about 10 ms. The record
  // expires after 30 seconds and little time has passed since it was made, so a wait that long can
  // only be the expiry.
  for (int i = 0; i < 300 && timeout <= 25000; ++i) {
    app->logic(*gui_);
    timeout = gui_->wait_timeout_ms();
    gui_->take_due_repaint();
    if (timeout <= 25000) std::this_thread::sleep_for(10ms);
  }
  EXPECT_GT(timeout, 25000);  // the record's expiry is the next frame asked for
  EXPECT_LE(timeout, 30000);
}

// Delete and Shift+Delete only ask: nothing is queued or removed before the
// confirmation.
TEST_F(AppStateTest, DeleteKeysAskForConfirmationFirst) {
  for (bool permanent : {false, true}) {
    // A new application for each round, so the second key does not meet the dialog left by the
    // first.
    auto app = make();
    Tab& tab = app->active_tab();
    tab.cursor = index_of(tab, "apple.txt");
    keys(*app, {{Key::Delete, permanent ? Mods{.shift = true} : none}});
    ASSERT_TRUE(app->dialog);
    auto* confirm = std::get_if<dialog::ConfirmDelete>(&*app->dialog);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->permanent, permanent);
    EXPECT_EQ(confirm->paths, std::vector<fs::path>{root() / "left/apple.txt"});
    EXPECT_TRUE(app->operations.operations.empty());
    EXPECT_TRUE(fs::exists(root() / "left/apple.txt"));
  }
}

TEST_F(AppStateTest, BusyQueueWhileHiddenRepaintsEvery250ms) {
  auto app = make();
  // A made-up operation that is waiting for its turn is enough to make the queue busy; its starter
  // gives an empty handle and touches no file.
  app->operations.operations.push_back({});
  app->operations.operations.back().starter = [] { return quillops::OperationHandle{}; };
  app->operations.operations.back().wait_reason = "/";
  gui_->window_hidden = true;
  app->drain_background(*gui_);
  int timeout = gui_->wait_timeout_ms();
  // A range and not exactly 250, because some time passes between the request in drain_background
  // and the reading here.
  EXPECT_GT(timeout, 200);
  EXPECT_LE(timeout, 250);
}

// A fresh start's first frame (About open) draws with the fonts the start
// bakes: no second rebuild of the atlas before the window shows anything.
TEST_F(AppStateTest, TheFirstFrameAsksForNoFontTheStartLacks) {
  auto app = make(std::nullopt, /*about=*/true);
  kit_.frame([&] { app->update(*gui_); });
  EXPECT_FALSE(fonts_need_rebuild(kit_.ctx()));
}

// A headless frame lays the window out: both panes side by side inside the
// display, and the folder rows each listing drew where a drop finds them.
TEST_F(AppStateTest, UpdateLaysOutBothPanesAndTheirFolderRows) {
  auto app = make();
  // Several frames, because ImGui sizes can need more than one to settle.
  for (int i = 0; i < 3; ++i) kit_.frame([&] { app->update(*gui_); });
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Both rectangles are optional, so they are checked before they are read below.
  ASSERT_TRUE(app->pane_rects[0] && app->pane_rects[1]);
  const DropRect left = *app->pane_rects[0], right = *app->pane_rects[1];
  EXPECT_LT(left.max_x, right.min_x);
  EXPECT_FLOAT_EQ(left.min_y, right.min_y);
  for (const DropRect& r : {left, right}) {
    EXPECT_GE(r.max_x - r.min_x, 220);
    EXPECT_GT(r.max_y - r.min_y, display.y / 2);
    EXPECT_GE(r.min_x, 0);
    EXPECT_LE(r.max_x, display.x);
    EXPECT_LE(r.max_y, display.y);
  }
  // Left: ".." (the parent) and "sub", one below the other inside the pane.
  std::vector<fs::path> folders;
  // Starts above the display, so the first row passes whatever its place. Afterwards it holds the
  // bottom of the row before: rows may touch but not overlap.
  float last_y = -1;
  for (const DropZone& z : app->drop_targets[0]) {
    folders.push_back(z.folder);
    EXPECT_TRUE(left.contains(z.rect.min_x, z.rect.min_y) && left.contains(z.rect.max_x, z.rect.max_y)) << z.folder;
    EXPECT_GE(z.rect.min_y, last_y);  // below the row before, never over it
    EXPECT_GT(z.rect.max_y, z.rect.min_y);
    last_y = z.rect.max_y;
  }
  // The order counts as well, the parent before "sub". The two text files in left give no zone,
  // since nothing can be dropped into them.
  EXPECT_EQ(folders, (std::vector<fs::path>{root(), root() / "left/sub"}));
  // Right: an empty folder shows its placeholder, which holds no drop row.
  EXPECT_TRUE(app->drop_targets[1].empty());
}

TEST_F(AppStateTest, ToolbarSwitchesPersist) {
  auto app = make();
  ToolbarActions a;
  a.toggle_theme = a.toggle_language = a.toggle_verify = a.toggle_hidden = a.toggle_sidebar = true;
  a.view_mode = ViewMode::LargeIcons;
  apply_toolbar_actions(*app, a);
  // Reads the file and not app->config, so each of these switches must have been saved. The
  // sidebar is checked on the application itself.
  AppConfig c = load_config();
  EXPECT_EQ(c.theme, Theme::Light);
  EXPECT_EQ(c.lang, Lang::Fr);
  // The language in use changes at once, along with the saved setting.
  EXPECT_FALSE(english());
  EXPECT_TRUE(c.verify_after_copy);
  EXPECT_TRUE(c.show_hidden);
  EXPECT_EQ(c.view_mode, ViewMode::LargeIcons);
  EXPECT_FALSE(app->sidebar_visible);
}

TEST_F(AppStateTest, SidebarNavigatesAndRemovesFavorites) {
  auto app = make();
  // Set in memory only; it is the first removal below that writes the list to disk.
  app->config.favorites = {root() / "other", root() / "right"};
  apply_sidebar_action(*app, sidebar::Navigate{root() / "other"});
  EXPECT_EQ(app->active_tab().path, root() / "other");
  apply_sidebar_action(*app, sidebar::RemoveFavorite{0});
  EXPECT_EQ(load_config().favorites, std::vector<fs::path>{root() / "right"});
  // One favorite is left, at index 0, so index 1 is past the end and must change nothing.
  apply_sidebar_action(*app, sidebar::RemoveFavorite{1});  // no longer in the list: nothing
  EXPECT_EQ(app->config.favorites, std::vector<fs::path>{root() / "right"});
}

TEST_F(AppStateTest, SessionBarActions) {
  auto app = make();
  SessionBarActions save;
  save.save_layout = true;
  apply_session_bar_actions(*app, save);  // no active slot: nothing
  EXPECT_FALSE(app->status);
  SessionBarActions add;
  add.new_session = true;
  apply_session_bar_actions(*app, add);
  auto* named = (app->dialog ? std::get_if<dialog::SessionName>(&*app->dialog) : nullptr);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->name, "Session 1");
  // A copy, since named points into app->dialog itself and not into a value of its own.
  dialog::SessionName typed = *named;
  typed.name = "  ";
  confirm_session_name(*app, typed);
  EXPECT_EQ(app->status->first, "Session saved.");
  // A name made of spaces counts as empty, so the default name from the dialog's first display is
  // kept.
  EXPECT_EQ(load_config().sessions[0]->name, "Session 1");
  // The same action that did nothing at the start now works, because the session just made is the
  // active one.
  apply_session_bar_actions(*app, save);
  EXPECT_EQ(app->status->first, "Layout saved.");
  SessionBarActions del;
  del.remove = 0;
  apply_session_bar_actions(*app, del);
  // Deleting the active session also clears the mark for it, so no slot is left active.
  EXPECT_FALSE(load_config().active_session);
  // Fills the slots directly, so that the next request for a new session finds none free.
  for (size_t i = 0; i < kSessionSlots; ++i) app->config.sessions[i] = TabSession{};
  apply_session_bar_actions(*app, add);
  EXPECT_EQ(app->status->first, "9 sessions maximum: delete one before creating a new one.");
}

TEST_F(AppStateTest, ToolWindowKeysOpenOnThePanesFolders) {
  constexpr Mods alt{.alt = true};
  auto app = make();
  keys(*app, {{Key::F7, alt}});
  ASSERT_TRUE(app->search);
  EXPECT_EQ(app->search->folder_text, (root() / "left").string());
  EXPECT_TRUE(app->search->mask_text.empty());
  keys(*app, {{Key::S, ctrl_shift}});
  ASSERT_TRUE(app->compare);
  EXPECT_EQ(app->compare->left_root, root() / "left");
  EXPECT_EQ(app->compare->right_root, root() / "right");
  // No logic call has run yet, so the scan still counts as going on even if its work is already
  // done.
  EXPECT_TRUE(app->compare->scanning);
  keys(*app, {{Key::D, ctrl_shift}});
  ASSERT_TRUE(app->disk_usage);
  EXPECT_EQ(app->disk_usage->root, fs::path("/"));
  // Stops the scan of the whole disk early. It still has to end in the ordinary way through logic,
  // and is then marked partial.
  app->disk_usage->job->cancel->store(true);
  // The compare scan and the disk usage scan end and are drained by the frame's logic.
  ASSERT_TRUE(qmtest::eventually([&] {
    app->logic(*gui_);
    return !app->compare->scanning && !app->disk_usage->scanning;
  }));
  // The empty folder "sub" is only on the left too, yet it gives no row.
  EXPECT_EQ(app->compare->rows.size(), 2u);  // apple and banana, left only
  EXPECT_TRUE(app->disk_usage->partial);
}

TEST_F(AppStateTest, DiskUsageKeyScansTheMountHoldingTheActiveFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const fs::path stick = root() / "stick";
  fs::create_directories(stick);
  if (::mount("tmpfs", stick.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "tmpfs mount refused here";
  // Unmounts on each way out of the test, a failed ASSERT included, and before home_ goes, since
  // locals end before the fixture's members. MNT_DETACH lets it succeed while something still uses
  // the mount.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{stick};
  // Made after the mount, so that the folder is on the tmpfs; one made before would be hidden
  // beneath it.
  fs::create_directories(stick / "photos");
  auto app = make(stick / "photos");
  keys(*app, {{Key::D, ctrl_shift}});
  ASSERT_TRUE(app->disk_usage);
  // The application starts in stick/photos, yet the scan begins at the mount point above it and
  // not at "/".
  EXPECT_EQ(app->disk_usage->root, stick);
  ASSERT_TRUE(qmtest::eventually([&] {
    app->logic(*gui_);
    return !app->disk_usage->scanning;
  }));
  ASSERT_TRUE(app->disk_usage->tree);
  EXPECT_EQ(app->disk_usage->tree->children.size(), 1u);  // photos, and nothing of the disk around it
}

}  // namespace
}  // namespace quillmoor

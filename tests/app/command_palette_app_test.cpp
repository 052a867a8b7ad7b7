// The command palette through AppState: opened by Ctrl+K or the toolbar box,
// driven by real key presses and typed text in headless frames, and the
// effects of its rows on real folders and a real configuration file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

#include "test_keys.h"
#include "app/app_state/app_state.h"
#include "languages.h"
#include "global_state.h"
#include "scoped_log.h"
#include "app/app_state/chrome_apply.h"
#include "app/chrome/chrome.h"
#include "app/command_palette/command_palette_window.h"
#include "kit_headless.h"
#include "text/lang.h"
#include "diagnostics/log.h"
#include "shell/session_slots.h"
#include "temp_dir.h"
#include "archive/zip_writer.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;
using namespace qmtest::keys;

// Runs a whole AppState over folders in an isolated home, so that load_config reads back what the
// test's own app saved. Members are destroyed in reverse order: the app goes first, while the GUI
// context, the kit and the home it uses still exist.
class PaletteApp : public testing::Test {
 protected:
  qmtest::ScopedLanguages languages_{Lang::En};
  void SetUp() override {
    // The left folder stays empty and the right one holds only a hidden file, so tests can count
    // entries exactly.
    for (const char* name : {"left", "right", "Copy of photos"}) fs::create_directories(root() / name);
    qmtest::write_file(root() / "right/.secret", "x");
    gui_->shut_down();  // no SDL here: repaint requests are only recorded
    cc_.ctx = gui_;
    // ImGui finds Enter and Backspace through this map; without it, setting KeysDown would not
    // reach the query field.
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
    ImGui::GetIO().KeyMap[ImGuiKey_Backspace] = kBackspace;
    app_ = make(false);
  }
  // Starts from default_config and not from the saved file, so an app built later in a test does
  // not inherit what an earlier one saved. With about set, the About dialog is open from the
  // start.
  std::unique_ptr<AppState> make(bool about) {
    AppConfig config = default_config();
    config.left_path = root() / "left";
    config.right_path = root() / "right";
    config.favorites = {root() / "Copy of photos"};
    config.hide_about_on_startup = !about;
    config.lang = Lang::En;
    auto app = std::make_unique<AppState>(cc_, config, std::nullopt, std::nullopt);
    // Without the watcher, a file that turns up in a listing can be credited to the command under
    // test.
    app->dir_watcher.reset();
    app->sidebar_visible = false;  // keeps the drive list as it is
    app->drives.clear();
    return app;
  }
  fs::path root() const { return home_.root() / "data"; }

  // The presses last for one frame: the input is emptied again afterwards, so a later frame()
  // without arguments does not repeat them. These are the app's own key events; text and keys for
  // ImGui's widgets go through ImGui::GetIO() instead.
  void frame(std::vector<PressedKey> presses = {}) {
    gui_->input = FrameInput{std::move(presses), {}};
    kit_.frame([&] {
      app_->update(*gui_);
      // The kit's own window would sit over the main window; the palette stays on top of both.
      for (const char* name : {"##main", "command_palette"})
        if (ImGuiWindow* w = ImGui::FindWindowByName(name)) ImGui::BringWindowToDisplayFront(w);
    });
    gui_->input = FrameInput{};
  }
  // An engaged palette_query means the palette is open, even when the text is empty; a closed
  // palette has no query.
  void open_palette() {
    frame({{Key::K, ctrl}});
    ASSERT_EQ(app_->palette_query, std::optional<std::string>(""));
    frame();
    frame();  // the query field has the focus
  }
  // Enter is sent both as an app key press and as an ImGui key held down, as a real press reaches
  // both. The second frame lets ImGui see the release, so that the next Enter counts as a new
  // press.
  void press_enter(std::vector<PressedKey> more = {}) {
    more.push_back({Key::Enter, none});
    ImGui::GetIO().KeysDown[kEnter] = true;
    frame(std::move(more));
    ImGui::GetIO().KeysDown[kEnter] = false;
    frame();
  }
  // The characters go to whichever field has the focus, so the palette must have been opened with
  // open_palette() first.
  void type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame();
  }
  // Each character takes a frame down and a frame up. A key simply held would erase once and then
  // wait for ImGui's repeat delay.
  void erase(int count) {
    for (int i = 0; i < count; ++i) {
      ImGui::GetIO().KeysDown[kBackspace] = true;
      frame();
      ImGui::GetIO().KeysDown[kBackspace] = false;
      frame();
    }
  }
  // Null when there is no status, so tests assert the pointer before reading the text.
  const std::string* status() const { return app_->status ? &app_->status->first : nullptr; }

  qmtest::IsolatedHome home_;
  qmtest::KitContext kit_;
  std::shared_ptr<GuiContext> gui_ = std::make_shared<GuiContext>(0);
  CreationContext cc_;
  std::unique_ptr<AppState> app_;
};

TEST_F(PaletteApp, TypedQueryFiltersAndEnterRunsTheRow) {
  open_palette();
  type("hidden");
  EXPECT_EQ(app_->palette_query, std::optional<std::string>("hidden"));
  press_enter();
  EXPECT_FALSE(app_->palette_query);
  // "Show/hide hidden files": every tab listed again, and saved
  EXPECT_TRUE(app_->config.show_hidden);
  EXPECT_TRUE(load_config().show_hidden);
  // The palette ran with the left side active, so this entry in the right pane shows that the
  // other side was listed again too.
  EXPECT_EQ(app_->active_tab(PaneSide::Right).entries.size(), 2u);  // ".." and ".secret"
}

// The second half repeats Enter without Escape and gets the New folder dialog, which proves that
// the first Enter did have a row to run.
TEST_F(PaletteApp, EscapeWinsOverEnterInTheSameFrame) {
  open_palette();
  press_enter({{Key::Escape, none}});
  EXPECT_FALSE(app_->palette_query);
  EXPECT_FALSE(app_->dialog);  // the first row, "New folder", did not run
  open_palette();
  press_enter();
  ASSERT_TRUE(app_->dialog);
  EXPECT_TRUE(std::holds_alternative<dialog::NewFolder>(*app_->dialog));
}

// The palette stays open with its text, so the user can correct the query.
TEST_F(PaletteApp, EnterWithNoRowDoesNothing) {
  open_palette();
  type("f5");
  press_enter();
  EXPECT_EQ(app_->palette_query, std::optional<std::string>("f5"));
  EXPECT_FALSE(app_->dialog);
}

TEST_F(PaletteApp, SelectionSurvivesQueryChangesAndStopsAtTheEnds) {
  open_palette();
  // Row 6 lies beyond the three rows that "tab" leaves, so the selection must be pulled back to
  // the last one, 2.
  app_->palette_selected = 6;
  type("tab");  // New tab, Close tab, Pin/unpin the active tab
  frame();      // each frame lists what the query held when it began
  EXPECT_EQ(app_->palette_selected, 2u);
  frame({{Key::Down, none}});
  EXPECT_EQ(app_->palette_selected, 2u);
  // The longer list returns but the selection stays at 2: it is not restored to the 6 it had
  // before.
  erase(3);
  ASSERT_EQ(app_->palette_query, std::optional<std::string>(""));
  frame();
  EXPECT_EQ(app_->palette_selected, 2u);
  frame({{Key::Down, none}, {Key::Down, none}});  // one step per frame
  EXPECT_EQ(app_->palette_selected, 3u);
  // Four steps up from 3 go 2, 1, 0 and then stay at 0, without wrapping to the last row.
  frame({{Key::Up, none}});
  frame({{Key::Up, none}});
  frame({{Key::Up, none}});
  frame({{Key::Up, none}});
  EXPECT_EQ(app_->palette_selected, 0u);
  frame({{Key::K, ctrl}});  // blocked while open: the palette reads its own keys
  EXPECT_EQ(app_->palette_query, std::optional<std::string>(""));
}

TEST_F(PaletteApp, ClickOnARowRunsItAndClosesThePalette) {
  CommandPaletteShown shown;
  // The app writes the drawn rows into this local, and the app outlives the test body, so the
  // pointer is cleared below before the local goes away.
  app_->palette_shown = &shown;
  open_palette();
  type("sidebar");
  // One more frame, so that the rows recorded are those for the full query and not the list from
  // before the typing.
  frame();
  ASSERT_EQ(shown.rows.size(), 1u);
  kit_.move_mouse(qmtest::centre(shown.rows[0].first, shown.rows[0].second));
  frame();
  // Press and release need separate frames, as ImGui compares the button's state between frames to
  // detect a click.
  kit_.press(true);
  frame();
  kit_.press(false);
  frame();
  app_->palette_shown = nullptr;
  EXPECT_FALSE(app_->palette_query);
  EXPECT_TRUE(app_->sidebar_visible);  // toggled from the fixture's hidden sidebar
}

TEST_F(PaletteApp, ToolbarBoxOpensWithAnEmptyQueryAndHelpReplacesTheDialog) {
  app_ = make(true);
  // Leftovers from an earlier use, which opening from the toolbar must clear.
  app_->palette_query = "old text";
  app_->palette_selected = 4;
  // Tries a click every 5 pixels from right to left along the toolbar until the wanted action is
  // reported, so the test does not depend on where the buttons sit.
  auto click_until = [&](auto wanted) {
    for (float x = 895; x > 0; x -= 5) {
      ToolbarActions a;
      const auto clicks = kit_.click(ImVec2(x, 19), [&] {
        a = top_toolbar(app_->chrome_view(), current_palette());
        return wanted(a);
      });
      if (clicks.second) return a;
    }
    ADD_FAILURE() << "nothing reported the click";
    return ToolbarActions{};
  };
  apply_toolbar_actions(*app_, click_until([](const ToolbarActions& a) { return a.open_palette; }));
  EXPECT_EQ(app_->palette_query, std::optional<std::string>(""));
  EXPECT_EQ(app_->palette_selected, 0u);
  // Opening the palette leaves the About dialog in place; only the help button replaces it, with
  // Shortcuts.
  ASSERT_TRUE((app_->dialog && std::holds_alternative<dialog::About>(*app_->dialog)));
  apply_toolbar_actions(*app_, click_until([](const ToolbarActions& a) { return a.show_help; }));
  ASSERT_TRUE(app_->dialog);
  EXPECT_TRUE(std::holds_alternative<dialog::Shortcuts>(*app_->dialog));
}

// Each case gets a new app, an optional preparation, one command and a check of its effect. This
// covers the way from a command to its operation; the palette window itself is not used.
TEST_F(PaletteApp, EachCommandReachesItsOperation) {
  qmtest::write_file(root() / "left/notes.txt", "n");
  struct Case {
    PaletteCommand command;
    std::function<void(AppState&)> prepare;
    std::function<bool(AppState&)> done;
  };
  // The argument serves only for its type: decltype picks the dialog alternative to look for, and
  // the value is ignored.
  auto dialog_is = [](auto tag) {
    return [](AppState& a) { return a.dialog && std::holds_alternative<decltype(tag)>(*a.dialog); };
  };
  // The selection holds full paths, not row numbers, so the file is named by the path it has in
  // the left folder.
  auto select_notes = [this](AppState& a) {
    Tab& t = a.active_tab();
    t.navigate(false);
    t.selection.insert(root() / "left/notes.txt");
  };
  // The zoom cases also read the saved file. Their order helps: ZoomOut leaves a scale below 0.95
  // on disk, so ActualSize finds 1.0 there only if it saved as well.
  const std::vector<Case> cases{
      {PaletteCommand::NewFile, {},
       [](AppState& a) {
         auto* d = a.dialog ? std::get_if<dialog::NewFile>(&*a.dialog) : nullptr;
         return d && !d->edit;  // then-edit off from the palette
       }},
      {PaletteCommand::Rename, select_notes, dialog_is(dialog::Rename{})},
      {PaletteCommand::BatchRename, select_notes, dialog_is(dialog::BatchRename{})},
      {PaletteCommand::DeleteToRecycleBin, select_notes,
       [](AppState& a) {
         auto* d = a.dialog ? std::get_if<dialog::ConfirmDelete>(&*a.dialog) : nullptr;
         return d && !d->permanent;
       }},
      {PaletteCommand::DeletePermanently, select_notes,
       [](AppState& a) {
         auto* d = a.dialog ? std::get_if<dialog::ConfirmDelete>(&*a.dialog) : nullptr;
         return d && d->permanent;
       }},
      {PaletteCommand::KeyboardShortcuts, [](AppState& a) { a.dialog = dialog::About{}; },
       dialog_is(dialog::Shortcuts{})},
      {PaletteCommand::CopyToOtherPane, select_notes, [](AppState& a) { return a.operations.operations.size() == 1; }},
      {PaletteCommand::ToggleSidebar, {}, [](AppState& a) { return a.sidebar_visible; }},
      {PaletteCommand::NewTab, {},
       [](AppState& a) { return a.pane(PaneSide::Left).tabs.size() == 2 && a.pane(PaneSide::Left).active == 1; }},
      {PaletteCommand::TogglePin, {}, [](AppState& a) { return a.active_tab().pinned; }},
      {PaletteCommand::OperationsJournal, {}, [](AppState& a) { return a.journal_panel_open; }},
      {PaletteCommand::UndoLastOperation, {},
       [](AppState& a) { return a.status && a.status->first == "Nothing to undo."; }},
      {PaletteCommand::Refresh, [this](AppState&) { qmtest::write_file(root() / "left/fresh.txt", "f"); },
       [this](AppState& a) {
         const auto& e = a.active_tab().entries;
         return std::any_of(e.begin(), e.end(), [&](const FileEntry& f) { return f.path == root() / "left/fresh.txt"; });
       }},
      {PaletteCommand::ZoomIn, {}, [](AppState& a) { return a.config.scale > 1.05f && load_config().scale > 1.05f; }},
      {PaletteCommand::ZoomOut, {}, [](AppState& a) { return a.config.scale < 0.95f && load_config().scale < 0.95f; }},
      {PaletteCommand::ActualSize, [](AppState& a) { a.config.scale = 1.5f; },
       [](AppState& a) { return a.config.scale == 1.0f && load_config().scale == 1.0f; }},
  };
  for (const Case& c : cases) {
    app_ = make(false);
    // Removed before each case, so that Refresh's preparation creates the file only after the app
    // has been built.
    fs::remove(root() / "left/fresh.txt");
    if (c.prepare) c.prepare(*app_);
    app_->run_palette_action(palette::Command{c.command});
    EXPECT_TRUE(c.done(*app_)) << "command " << int(c.command);
    // Unfinished operations, such as the queued copy, are cancelled before the next case replaces
    // the app. The ids are collected first so that cancelling does not touch the list while it is
    // being walked.
    std::vector<uint64_t> open;
    for (const auto& op : app_->operations.operations)
      if (!op.finished) open.push_back(op.id);
    for (uint64_t id : open) cancel_operation(app_->operations, id);
  }
}

TEST_F(PaletteApp, CloseTabOnAPinnedTabKeepsItAndSaysSo) {
  Pane& left = app_->pane(PaneSide::Left);
  // With a second tab present, the refusal below can only come from the pin and not from the tab
  // being the last one.
  left.duplicate_tab();
  left.active_tab().pinned = true;
  app_->run_palette_action(palette::Command{PaletteCommand::CloseTab});
  EXPECT_EQ(left.tabs.size(), 2u);
  ASSERT_TRUE(status());
  EXPECT_EQ(*status(), "Tab pinned: cannot close it (click its pin to unpin it).");
  app_->run_palette_action(palette::Command{PaletteCommand::TogglePin});
  app_->run_palette_action(palette::Command{PaletteCommand::CloseTab});
  EXPECT_EQ(left.tabs.size(), 1u);
}

TEST_F(PaletteApp, SaveLayoutNeedsAnActiveSessionAndNamesAnEmptySlot) {
  app_->run_palette_action(palette::Command{PaletteCommand::SaveLayout});
  ASSERT_TRUE(status());
  EXPECT_EQ(*status(), "No active session: create one (session bar, + button, or Ctrl+Shift+<digit> on a free slot).");
  // A refused save must leave no trace, neither in the running configuration nor in the file.
  for (size_t slot = 0; slot < kSessionSlots; ++slot) {
    EXPECT_FALSE(slot_filled(app_->config, slot));
    EXPECT_FALSE(slot_filled(load_config(), slot));
  }

  app_->config.active_session = 12;  // beyond the nine slots: nothing could be written there
  app_->run_palette_action(palette::Command{PaletteCommand::SaveLayout});
  EXPECT_EQ(*status(), "No active session: create one (session bar, + button, or Ctrl+Shift+<digit> on a free slot).");
  EXPECT_EQ(app_->config.sessions.size(), kSessionSlots);

  // Slots count from 0 while names count from 1, so slot 3 becomes "Session 4".
  app_->config.active_session = 3;
  app_->run_palette_action(palette::Command{PaletteCommand::SaveLayout});
  EXPECT_EQ(*status(), "Layout saved.");
  AppConfig saved = load_config();
  ASSERT_TRUE(slot_filled(saved, 3));
  EXPECT_EQ(saved.sessions[3]->name, "Session 4");
  EXPECT_EQ(saved.active_session, std::optional<size_t>(3));

  // The new name is set in memory only; the save that follows has to carry it to the file.
  app_->config.sessions[3]->name = "Work";
  app_->run_palette_action(palette::Command{PaletteCommand::SaveLayout});
  EXPECT_EQ(load_config().sessions[3]->name, "Work");  // a filled slot keeps its name
}

TEST_F(PaletteApp, GoToLeavesAnArchiveTabWhereItIsAndOpenTabSwitchesSides) {
  const fs::path zip = root() / "left/pack.zip";
  {
    ZipWriter writer(UniqueFd(::open(zip.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)), 0);
    ASSERT_TRUE(writer.add_directory("docs/"));
    ASSERT_TRUE(writer.finish());
  }
  app_->open_entry(PaneSide::Left, zip, false);
  Tab& left = app_->active_tab(PaneSide::Left);
  ASSERT_TRUE(left.archive);
  // A copy, since left is a reference and its path would change along with the tab if GoTo moved
  // it.
  const fs::path inside = left.path;
  app_->run_palette_action(palette::GoTo{root() / "Copy of photos"});
  EXPECT_EQ(left.path, inside);

  app_->pane(PaneSide::Right).duplicate_tab();
  // Starts on tab 0 with the left side active, so OpenTab has to change both the side and the tab.
  app_->pane(PaneSide::Right).active = 0;
  app_->run_palette_action(palette::OpenTab{PaneSide::Right, 1});
  EXPECT_EQ(app_->active_side, PaneSide::Right);
  EXPECT_EQ(app_->pane(PaneSide::Right).active, 1u);
  // The same GoTo that the archive tab refused now works, because it acts on the active tab, which
  // is an ordinary folder on the right.
  app_->run_palette_action(palette::GoTo{root() / "Copy of photos"});
  EXPECT_EQ(app_->active_tab().path, root() / "Copy of photos");
}

// Adds a log and a replaceable PATH to the fixture. The base class is built first, so the isolated
// home is already in place when the log is set up.
class PaletteLog : public PaletteApp {
 protected:
  // Holds the changed PATH for the rest of the test; a test that does not call this keeps the
  // inherited one.
  void use_path(const std::string& path) { path_.emplace("PATH", path); }
  qmtest::ScopedLog log_;  // under the fixture's home
  qmtest::TempDir bin_;
  std::optional<qmtest::ScopedEnv> path_;
};

TEST_F(PaletteLog, OpensTheLogFolderWithTheDesktopHandler) {
  const fs::path record = bin_.path() / "opened";
  qmtest::write_file(bin_.path() / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.string() + ".tmp\"\nmv \"" +
                                                  record.string() + ".tmp\" \"" + record.string() + "\"\n");
  fs::permissions(bin_.path() / "xdg-open", fs::perms::owner_all);
  use_path(bin_.path().string() + ":/usr/bin:/bin");  // ours comes first
  app_->run_palette_action(palette::Command{PaletteCommand::OpenDiagnosticLog});
  EXPECT_FALSE(app_->dialog);
  // The handler is a separate process, so its record may appear after the command returns: wait up
  // to 500 x 10 ms, 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(qmtest::read_file(record), log_dir().string());
  EXPECT_TRUE(fs::is_directory(log_dir()));
}

// With no handler on the PATH, the failure must reach the user as a message dialog with a reason
// in it.
TEST_F(PaletteLog, NoHandlerShowsCannotOpen) {
  use_path(bin_.path().string());  // holds no xdg-open
  app_->run_palette_action(palette::Command{PaletteCommand::OpenDiagnosticLog});
  auto* m = app_->dialog ? std::get_if<dialog::Message>(&*app_->dialog) : nullptr;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->title, "Cannot open");
  EXPECT_FALSE(m->text.empty());
}

}  // namespace
}  // namespace quillmoor

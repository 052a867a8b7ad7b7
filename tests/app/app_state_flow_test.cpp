// Whole flows through AppState::update headless: real key presses, the real
// dialog and transfers bar, real files and real workers.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <thread>

#include "test_keys.h"
#include "app/app_state/app_state.h"
#include "headless_app.h"
#include "languages.h"
#include "kit_headless.h"
#include "text/lang.h"
#include "tab_entries.h"
#include "temp_dir.h"
#include "transfers_test_support.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;
using qmtest::index_of;
using namespace qmtest::keys;

class AppStateFlow : public qmtest::HeadlessAppTest {
 protected:
  void SetUp() override {
    for (const char* name : {"left", "right"}) fs::create_directories(root() / name);
    qmtest::write_file(root() / "left/banana.txt", "new banana");
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
    ImGui::GetIO().KeyMap[ImGuiKey_A] = kA;
    ImGui::GetIO().KeyMap[ImGuiKey_Tab] = kTab;
    start_app();  // no SDL here: repaint requests are only recorded
  }
  void TearDown() override {
    app_->shown_controls = nullptr;
    // Let a worker still waiting for an answer stop before the queue goes.
    std::vector<uint64_t> open;
    for (const auto& op : app_->operations.operations)
      if (!op.finished) open.push_back(op.id);
    for (uint64_t id : open) cancel_operation(app_->operations, id);
  }
  void frame(std::vector<PressedKey> presses = {}) {
    gui_->input = FrameInput{std::move(presses), {}};
    kit_.frame([&] { draw_app(); });
    gui_->input = FrameInput{};
  }
  // The kit's own full-screen window would sit over the main window (which
  // never comes to the front on focus) and take the clicks.
  void draw_app() {
    app_->update(*gui_);
    if (ImGuiWindow* main = ImGui::FindWindowByName("##main")) ImGui::BringWindowToDisplayFront(main);
  }
  // Runs logic and frames until `done` holds (a few seconds at most).
  template <class Done>
  bool run_until(Done done) {
    for (int i = 0; i < 600; ++i) {
      if (done()) return true;
      app_->logic(*gui_);
      gui_->take_due_repaint();
      frame();
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }
};

TEST_F(AppStateFlow, F7TypeANameAndCreateMakesTheFolderAndItsJournalEntry) {
  frame({{Key::F7, Mods{}}});
  ASSERT_TRUE(app_->dialog);
  ASSERT_TRUE(std::holds_alternative<dialog::NewFolder>(*app_->dialog));
  for (int i = 0; i < 3; ++i) frame();  // the name field takes the focus
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = io.KeysDown[kA] = true;  // Ctrl+A, then the typed name replaces the proposed one
  frame();
  io.KeyCtrl = io.KeysDown[kA] = false;
  io.AddInputCharactersUTF8("reports");
  frame();
  auto* typing = std::get_if<dialog::NewFolder>(&*app_->dialog);
  ASSERT_NE(typing, nullptr);
  EXPECT_EQ(typing->name, "reports");
  io.KeysDown[kEnter] = true;
  frame();
  io.KeysDown[kEnter] = false;
  frame();
  EXPECT_FALSE(app_->dialog);
  EXPECT_TRUE(fs::is_directory(root() / "left/reports"));
  ASSERT_EQ(app_->journal.entries.size(), 1u);
  const Tab& left = app_->active_tab(PaneSide::Left);
  EXPECT_EQ(left.entries[left.cursor].name, "reports");
}

TEST_F(AppStateFlow, F5OntoAnExistingFileShowsTheBarAndSkipAnswersTheWorker) {
  qmtest::write_file(root() / "right/banana.txt", "old banana");
  Tab& left = app_->active_tab(PaneSide::Left);
  left.cursor = index_of(left, "banana.txt");
  frame({{Key::F5, Mods{}}});
  ASSERT_EQ(app_->operations.operations.size(), 1u);
  const uint64_t id = app_->operations.operations[0].id;
  ASSERT_TRUE(run_until([&] { return app_->operations.operations[0].pending_conflict.has_value(); }));

  ShownControls shown;
  app_->shown_controls = &shown;
  frame();
  const ShownControl* skip = qmtest::find_control(shown, id, "Skip");
  ASSERT_NE(skip, nullptr) << "the transfers bar shows no Skip for the conflict";
  app_->shown_controls = nullptr;
  kit_.click(qmtest::centre(skip->min, skip->max), [&] {
    draw_app();
    return false;
  });
  EXPECT_FALSE(app_->operations.operations[0].pending_conflict);
  ASSERT_TRUE(run_until([&] { return !app_->journal.entries.empty() || app_->operations.operations.empty() ||
                                     app_->operations.operations[0].finished; }));
  EXPECT_EQ(qmtest::read_file(root() / "right/banana.txt"), "old banana");  // skipped, not replaced
  EXPECT_EQ(qmtest::read_file(root() / "left/banana.txt"), "new banana");
}

// ---------------------------------------------------------------------------
// Keys belong to the dialog while one is shown.

class DialogKeys : public AppStateFlow {
 protected:
  void SetUp() override {
    AppStateFlow::SetUp();
    ImGui::GetIO().KeyMap[ImGuiKey_Escape] = kEscape;
  }
  // A key as the window delivers it: to the interface library, held for one
  // frame, and to the shortcut chain.
  void key(int index, Key k, Mods mods = {}) {
    ImGui::GetIO().KeysDown[index] = true;
    frame({{k, mods}});
    ImGui::GetIO().KeysDown[index] = false;
    frame();
  }
  // Typed text reaches both as well.
  void type(const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    gui_->input = FrameInput{{}, {text}};
    kit_.frame([&] { draw_app(); });
    gui_->input = FrameInput{};
    frame();
  }
  bool path_field_has_keys() { return ImGui::GetIO().WantTextInput && !app_->dialog; }
  dialog::Rename* rename() { return app_->dialog ? std::get_if<dialog::Rename>(&*app_->dialog) : nullptr; }
  static constexpr int kEscape = 15, kF2 = 20, kL = 21;
};

TEST_F(DialogKeys, AFieldHoldingTheKeyboardLetsGoWhenADialogOpensOverIt) {
  Tab& left = app_->active_tab(PaneSide::Left);
  left.cursor = index_of(left, "banana.txt");
  key(kL, Key::L, {.ctrl = true});
  frame();
  ASSERT_TRUE(path_field_has_keys());
  type("/nowhere");
  const std::string typed_path = left.path_text;
  // A dialog opens while the field still has the keyboard (as F2 does when
  // it arrives in the frame the field lets go, or an error of a job).
  ask_rename(left, PaneSide::Left, app_->dialog, *app_);
  ASSERT_TRUE(rename());
  // Typed in the frame the dialog first shows: the field behind must not take it.
  type("_y");
  EXPECT_EQ(left.path_text, typed_path);
  frame();
  type("_x");
  ASSERT_TRUE(rename());
  EXPECT_NE(rename()->name.find("_x"), std::string::npos) << rename()->name;
  EXPECT_EQ(left.path_text, typed_path);
  key(kEnter, Key::Enter);
  EXPECT_FALSE(app_->dialog) << "Enter went to the path field, not to the dialog";
  EXPECT_EQ(left.path, root() / "left");
  EXPECT_FALSE(fs::exists(root() / "left/banana.txt"));
  bool renamed = false;
  for (const auto& e : fs::directory_iterator(root() / "left"))
    renamed = renamed || e.path().filename().string().find("_x") != std::string::npos;
  EXPECT_TRUE(renamed);
}

TEST_F(DialogKeys, AnEmojiTypedIntoTheRenameFieldIsKeptInTheNewName) {
  Tab& left = app_->active_tab(PaneSide::Left);
  left.cursor = index_of(left, "banana.txt");
  key(kF2, Key::F2);
  frame();
  ASSERT_TRUE(rename());
  type("\U0001F389 ");  // replaces the selected name, as the system's text input gives it
  ASSERT_TRUE(rename());
  EXPECT_EQ(rename()->name, "\U0001F389 ");
  type("\u05D0");
  EXPECT_EQ(rename()->name, "\U0001F389 \u05D0");
  key(kEnter, Key::Enter);
  EXPECT_FALSE(app_->dialog);
  EXPECT_TRUE(fs::exists(root() / "left/\U0001F389 \u05D0"));
}

TEST_F(DialogKeys, TextTypedWithTheKeyThatOpensADialogFiltersNothing) {
  Tab& left = app_->active_tab(PaneSide::Left);
  left.cursor = index_of(left, "banana.txt");
  ImGui::GetIO().KeysDown[kF2] = true;
  gui_->input = FrameInput{{{Key::F2, Mods{}}}, {"q"}};
  kit_.frame([&] { draw_app(); });
  gui_->input = FrameInput{};
  ImGui::GetIO().KeysDown[kF2] = false;
  ASSERT_TRUE(rename());
  EXPECT_TRUE(left.filter.empty()) << left.filter;
  EXPECT_FALSE(left.filter_active);
}

TEST_F(DialogKeys, TabLeavesThePathFieldSoF2AndTheNewNameGoToRename) {
  Tab& left = app_->active_tab(PaneSide::Left);
  left.cursor = index_of(left, "banana.txt");
  key(kL, Key::L, {.ctrl = true});
  frame();
  type("/typed");
  const std::string typed_path = left.path_text;
  key(kTab, Key::Tab);
  frame();  // the library reports a field's keyboard a frame late
  EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "the path field kept the keyboard after Tab";
  key(kF2, Key::F2);
  ASSERT_TRUE(rename());
  frame();
  type("_x");
  ASSERT_TRUE(rename());
  EXPECT_NE(rename()->name.find("_x"), std::string::npos) << rename()->name;
  EXPECT_EQ(left.path_text, typed_path);
}

TEST_F(DialogKeys, AClickOnThePathFieldBehindADialogLeavesTheKeysWithTheDialog) {
  Tab& left = app_->active_tab(PaneSide::Left);
  left.cursor = index_of(left, "banana.txt");
  frame();
  ASSERT_TRUE(app_->pane_rects[0]);
  const DropRect pane = *app_->pane_rects[0];
  // The path field: its id from Ctrl+L, its place by hovering down the pane.
  key(kL, Key::L, {.ctrl = true});
  const ImGuiID path_id = ImGui::GetActiveID();
  ASSERT_NE(path_id, 0u);
  key(kEscape, Key::Escape);
  frame();  // the library reports a field's keyboard a frame late
  ASSERT_FALSE(ImGui::GetIO().WantTextInput);
  std::optional<ImVec2> field;
  for (float y = pane.min_y + 2; y < pane.min_y + 200 && !field; y += 2) {
    kit_.move_mouse(ImVec2(pane.min_x + 60, y));
    frame();
    if (ImGui::GetCurrentContext()->HoveredId == path_id) field = ImVec2(pane.min_x + 60, y);
  }
  ASSERT_TRUE(field) << "no path field found";
  const std::string path_text = left.path_text;

  key(kF2, Key::F2);
  ASSERT_TRUE(rename());
  frame();
  kit_.click(*field, [&] {
    draw_app();
    return false;
  });
  frame();
  EXPECT_NE(ImGui::GetActiveID(), path_id);
  type("zz");
  ASSERT_TRUE(rename());
  EXPECT_NE(rename()->name.find("zz"), std::string::npos) << rename()->name;
  EXPECT_EQ(left.path_text, path_text);
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

TEST_F(AppStateFlow, F4EditsAndUnsavedTextIsNeverDroppedWithoutAsking) {
  Tab& left = app_->active_tab(PaneSide::Left);
  left.cursor = index_of(left, "banana.txt");
  left.selection.clear();
  left.selection.insert(root() / "left/banana.txt");
  frame({{Key::F4, Mods{}}});
  ASSERT_TRUE(app_->editor);
  EXPECT_EQ(app_->editor->doc.text, "new banana");
  for (int i = 0; i < 2; ++i) frame();
  ImGui::GetIO().AddInputCharacter('!');
  frame();
  ASSERT_TRUE(app_->editor->doc.modified);
  // Closing the editor asks; Escape dismisses the question.
  frame({{Key::Escape, Mods{}}});
  ASSERT_TRUE(app_->editor);
  EXPECT_TRUE(app_->editor->doc.confirm_close);
  frame({{Key::Escape, Mods{}}});
  EXPECT_FALSE(app_->editor->doc.confirm_close);
  // Opening another file asks too, and the edit stays until answered.
  qmtest::write_file(root() / "left/other.txt", "other");
  app_->start_edit_file(PaneSide::Left, root() / "left/other.txt");
  EXPECT_TRUE(app_->editor->doc.confirm_close);
  EXPECT_EQ(app_->editor->doc.file_name, "banana.txt");
  // So does closing the main window.
  EXPECT_FALSE(app_->close_allowed());
  EXPECT_FALSE(app_->quit_requested());
  // Ctrl+S saves; nothing is left to ask about.
  frame({{Key::Escape, Mods{}}});
  frame({{Key::S, Mods{.ctrl = true}}});
  EXPECT_EQ(qmtest::read_file(root() / "left/banana.txt"), "!new banana");
  EXPECT_FALSE(app_->editor->doc.modified);
  EXPECT_TRUE(app_->close_allowed());
  app_->start_edit_file(PaneSide::Left, root() / "left/other.txt");
  ASSERT_TRUE(app_->editor);
  EXPECT_EQ(app_->editor->doc.file_name, "other.txt");
}

TEST_F(AppStateFlow, DoubleClickOnAContentHitOpensTheEditorOnThatLine) {
  // Accents before the hit: the cursor lands on its line, not some bytes short of it.
  qmtest::write_file(root() / "left/notes.txt", "\u00fcn\u00eb\ntwo needle\nthree\n");
  qmtest::write_file(root() / "left/other.txt", "a\nb\nc needle\n");
  frame({{Key::F7, Mods{.alt = true}}});
  ASSERT_TRUE(app_->search);
  app_->search->content_text = "needle";
  ASSERT_FALSE(start_search_from_fields(*app_->search));
  ASSERT_TRUE(run_until([&] { return !app_->search->running; }));
  ASSERT_EQ(app_->search->results.size(), 2u);
  ShownControls shown;
  app_->shown_controls = &shown;
  // The search window over the main window, as it is when the user opened it.
  auto draw = [&] {
    draw_app();
    if (ImGuiWindow* w = ImGui::FindWindowByName("Rechercher")) ImGui::BringWindowToDisplayFront(w);
  };
  auto double_click_hit = [&](const char* file) {
    shown.clear();
    kit_.frame(draw);
    std::optional<ImVec2> at;
    for (const ShownControl& c : shown)
      if (c.name == "search_result" && app_->search->results[c.id].path.filename() == file)
        at = qmtest::centre(c.min, c.max);
    EXPECT_TRUE(at) << file;
    for (int i = 0; at && i < 2; ++i)
      kit_.click(*at, [&] {
        draw();
        return false;
      });
  };
  double_click_hit("notes.txt");
  ASSERT_TRUE(app_->editor);
  EXPECT_EQ(app_->editor->doc.file_name, "notes.txt");
  for (int i = 0; i < 4; ++i) kit_.frame(draw);
  EXPECT_EQ(editor_cursor_text(*app_->editor), "Ln 2, Col 1");

  // With unsaved text the other hit waits on the question, and keeps its line.
  ImGui::GetIO().AddInputCharacter('!');
  kit_.frame(draw);
  ASSERT_TRUE(app_->editor->doc.modified);
  double_click_hit("other.txt");
  ASSERT_TRUE(app_->editor->doc.confirm_close);
  ShownControls editor_shown;
  app_->editor->shown = &editor_shown;
  auto draw_editor_in_front = [&] {
    draw_app();
    if (ImGuiWindow* w = ImGui::FindWindowByName("###quillmoor_editor")) ImGui::BringWindowToDisplayFront(w);
  };
  for (int i = 0; i < 3; ++i) kit_.frame(draw_editor_in_front);
  const ShownControl* discard = nullptr;
  for (const ShownControl& c : editor_shown)
    if (c.name == "Close without saving") discard = &c;
  ASSERT_TRUE(discard);
  const ImVec2 at = qmtest::centre(discard->min, discard->max);
  kit_.click(at, [&] {
    draw_editor_in_front();
    return false;
  });
  ASSERT_TRUE(app_->editor);
  EXPECT_EQ(app_->editor->doc.file_name, "other.txt");
  for (int i = 0; i < 4; ++i) kit_.frame(draw);
  EXPECT_EQ(editor_cursor_text(*app_->editor), "Ln 3, Col 1");
}



// ---------------------------------------------------------------------------
// A modal window takes every key: none of those that act on the pane's
// entries reaches the pane behind it.

struct ModalCase {
  const char* name;
  std::function<void(AppState&, const fs::path& root)> open;
};
void PrintTo(const ModalCase& c, std::ostream* os) { *os << c.name; }

class ModalKeys : public DialogKeys, public testing::WithParamInterface<ModalCase> {};

TEST_P(ModalKeys, NoPaneKeyActsBehindIt) {
  fs::create_directories(root() / "left/sub");
  Tab& left = app_->active_tab(PaneSide::Left);
  left.navigate(false);
  left.cursor = index_of(left, "sub");
  GetParam().open(*app_, root());
  for (int i = 0; i < 3; ++i) frame();
  const size_t dialog_kind = app_->dialog ? app_->dialog->index() : size_t(-1);
  const bool form = app_->connect_form.has_value(), convert = app_->convert_dialog.has_value();
  constexpr int kF5 = 22, kF6 = 23, kF7 = 24, kF8 = 25, kDelete = 26;
  const std::pair<int, Key> keys[] = {{kF5, Key::F5},         {kF6, Key::F6},         {kF8, Key::F8},
                                      {kDelete, Key::Delete}, {kEnter, Key::Enter},   {kF2, Key::F2},
                                      {kF7, Key::F7}};
  for (const auto& [index, k] : keys) {
    key(index, k);
    EXPECT_TRUE(app_->operations.operations.empty()) << "a job was queued by key " << int(k);
    EXPECT_EQ(app_->dialog ? app_->dialog->index() : size_t(-1), dialog_kind) << "key " << int(k);
    EXPECT_EQ(app_->connect_form.has_value(), form) << "key " << int(k);
    EXPECT_EQ(app_->convert_dialog.has_value(), convert) << "key " << int(k);
    EXPECT_EQ(app_->active_tab(PaneSide::Left).path, root() / "left") << "key " << int(k);
  }
  EXPECT_TRUE(fs::is_empty(root() / "right"));
  EXPECT_TRUE(fs::is_directory(root() / "left/sub"));
}

INSTANTIATE_TEST_SUITE_P(
    Modals, ModalKeys,
    testing::Values(
        ModalCase{"connection_form", [](AppState& app, const fs::path&) { app.open_connect_form(PaneSide::Left); }},
        ModalCase{"new_host_key",
                  [](AppState& app, const fs::path&) {
                    app.open_connect_form(PaneSide::Left);
                    app.connect_form->host_key_prompt = HostKeyPrompt(host_key::NewKey{"ssh-ed25519", "SHA256:new"});
                  }},
        ModalCase{"changed_host_key",
                  [](AppState& app, const fs::path&) {
                    app.open_connect_form(PaneSide::Left);
                    app.connect_form->host_key_prompt =
                        HostKeyPrompt(host_key::ChangedKey{"ssh-ed25519", "SHA256:old", "SHA256:new"});
                  }},
        ModalCase{"convert_resize",
                  [](AppState& app, const fs::path& root) { app.open_convert_dialog({root / "left/banana.txt"}); }},
        ModalCase{"shortcuts_dialog", [](AppState& app, const fs::path&) { app.dialog = dialog::Shortcuts{}; }},
        ModalCase{"batch_rename",
                  [](AppState& app, const fs::path&) { app.run_command(Command::BatchRename, PaneSide::Left, false); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmoor

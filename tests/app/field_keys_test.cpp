// Every field that ends on Enter or Escape and hands the keyboard on, driven
// through AppState::update headless as the window drives it: the key that
// ends a field is never delivered to the widget that takes the keyboard
// next, whether tapped, held or held until it repeats; and a dialog or bar
// opened again starts its field as its first opening did.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>

#include "app/app_state/app_state.h"
#include "headless_app.h"
#include "kit_headless.h"
#include "languages.h"
#include "tab_entries.h"
#include "temp_dir.h"
#include "test_keys.h"

namespace quillmoor {
namespace {

using namespace qmtest::keys;

// How long the key that ends the field stays down.
struct Hold {
  const char* name;
  int frames;  // at 60 frames a second
};
constexpr Hold kHolds[] = {{"tap", 1}, {"held_80ms", 5}, {"held_until_it_repeats", 45}};
// The system's auto-repeat starts after half a second, then comes every other frame.
constexpr int kFirstRepeat = 30;

class FieldKeys : public qmtest::HeadlessAppTest, public testing::WithParamInterface<Hold> {
 protected:
  static constexpr int kG = 17, kL = 18, kF2 = 20, kF7 = 21, kKey = 22;

  void SetUp() override {
    for (const char* name : {"left", "right"}) fs::create_directories(root() / name);
    fs::create_directories(root() / "right/inner");
    qmtest::write_file(root() / "left/banana.txt", "new banana");
    qmtest::write_file(root() / "left/lines.txt", kLines);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    io.KeyMap[ImGuiKey_Escape] = kEscape;
    io.KeyMap[ImGuiKey_Tab] = kTab;
    io.KeyMap[ImGuiKey_A] = kA;
    start_app();
  }

  void frame(std::vector<PressedKey> presses = {}, std::vector<std::string> texts = {}) {
    gui_->input = FrameInput{std::move(presses), std::move(texts)};
    kit_.frame([&] {
      app_->update(*gui_);
      if (ImGuiWindow* main = ImGui::FindWindowByName("##main")) ImGui::BringWindowToDisplayFront(main);
    });
    gui_->input = FrameInput{};
  }
  // A key as the window delivers it: its press event to the shortcut lists
  // (and its repeats, once held long enough), its state to ImGui all along.
  void key(int index, Key k, Mods mods = {}, int frames = 1) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[index] = true;
    io.KeyCtrl = mods.ctrl;
    io.KeyShift = mods.shift;
    for (int i = 0; i < frames; ++i) {
      std::vector<PressedKey> presses;
      if (i == 0) presses.push_back({k, mods, false});
      else if (i >= kFirstRepeat && i % 2 == 0) presses.push_back({k, mods, true});
      frame(std::move(presses));
    }
    io.KeysDown[index] = false;
    io.KeyCtrl = io.KeyShift = false;
    frame();
  }
  void shortcut(Key k, Mods mods = {}) {
    key(kKey, k, mods);
    frame();
  }
  // The key that ends the field, held as the case says.
  void end_with(int index, Key k, Mods mods = {}) { key(index, k, mods, GetParam().frames); }
  void type(const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame({}, {text});
    frame();
  }
  void edit(const char* name) {
    Tab& left = app_->active_tab(PaneSide::Left);
    left.cursor = qmtest::index_of(left, name);
    left.selection.clear();
    shortcut(Key::F4);
    ASSERT_TRUE(app_->editor);
    frame();
  }
  const std::string& text() { return app_->editor->doc.text; }
  uint64_t cursor() { return app_->editor->area.edit.selection().cursor; }

  static constexpr const char* kLines = "one\ntwo\nthree\nfour\n";
};

// Go to line: the Enter that confirms it moves the cursor and types nothing;
// the text takes the keyboard, and a save writes the file as it was.
TEST_P(FieldKeys, GoToLineEnterMovesTheCursorAndTypesNothing) {
  edit("lines.txt");
  shortcut(Key::G, ctrl);
  type("3");
  end_with(kEnter, Key::Enter);
  EXPECT_FALSE(app_->editor->doc.goto_open);
  EXPECT_EQ(text(), kLines);
  EXPECT_FALSE(app_->editor->doc.modified);
  EXPECT_EQ(cursor(), 8u);
  shortcut(Key::S, ctrl);
  EXPECT_EQ(qmtest::read_file(root() / "left/lines.txt"), kLines);
  type("x");
  EXPECT_EQ(text(), "one\ntwo\nxthree\nfour\n");
}

// Escape closes the bar and the typing goes on in the text.
TEST_P(FieldKeys, GoToLineEscapeGivesTheKeyboardBackToTheText) {
  edit("lines.txt");
  shortcut(Key::G, ctrl);
  type("2");
  end_with(kEscape, Key::Escape);
  EXPECT_FALSE(app_->editor->doc.goto_open);
  type("y");
  EXPECT_EQ(text(), std::string("y") + kLines);
}

// The find field steps with Enter (on while it is held) and keeps the keyboard.
TEST_P(FieldKeys, FindEnterStepsAndKeepsTheKeyboard) {
  edit("lines.txt");
  shortcut(Key::F, ctrl);
  type("o");
  end_with(kEnter, Key::Enter);
  EXPECT_EQ(text(), kLines);
  EXPECT_NE(app_->editor->doc.current_match, 0u);
  if (GetParam().frames < 10) {
    EXPECT_EQ(app_->editor->doc.current_match, 1u);
  }
  type("u");
  EXPECT_EQ(app_->editor->doc.find_query, "ou");
  EXPECT_EQ(text(), kLines);
}

// Enter in the replace field replaces the current match (on while it is
// held) and keeps the keyboard: the next character goes on into the
// replacement, never a line break into the text.
TEST_P(FieldKeys, ReplaceEnterReplacesAndKeepsTheKeyboard) {
  edit("lines.txt");
  shortcut(Key::H, ctrl);
  type("o");
  key(kTab, Key::Tab);
  frame();
  type("0");
  end_with(kEnter, Key::Enter);
  EXPECT_EQ(text().substr(0, 4), "0ne\n");
  EXPECT_EQ(std::count(text().begin(), text().end(), '\n'), 4);
  if (GetParam().frames < 10) {
    EXPECT_EQ(text(), "0ne\ntwo\nthree\nfour\n");
  }
  type("Z");
  EXPECT_EQ(app_->editor->doc.replace_text, "0Z");
  EXPECT_EQ(std::count(text().begin(), text().end(), '\n'), 4);
}

// The path field's Enter goes to the folder typed and opens nothing in it.
TEST_P(FieldKeys, PathFieldEnterGoesThereAndOpensNothing) {
  shortcut(Key::L, ctrl);
  Tab& left = app_->active_tab(PaneSide::Left);
  ImGui::GetIO().KeysDown[kA] = ImGui::GetIO().KeyCtrl = true;  // the path is selected, typing replaces it
  frame();
  ImGui::GetIO().KeysDown[kA] = ImGui::GetIO().KeyCtrl = false;
  type((root() / "right").string());
  end_with(kEnter, Key::Enter);
  EXPECT_EQ(left.path, root() / "right");
}

// The palette's Enter runs the command; the dialog it opens takes no Enter.
TEST_P(FieldKeys, PaletteEnterOpensTheDialogAndConfirmsNothingInIt) {
  shortcut(Key::K, ctrl);
  ASSERT_TRUE(app_->palette_query);
  type("New folder");
  end_with(kEnter, Key::Enter);
  ASSERT_TRUE(app_->dialog);
  ASSERT_TRUE(std::holds_alternative<dialog::NewFolder>(*app_->dialog));
  frame();
  EXPECT_TRUE(app_->dialog);
  EXPECT_EQ(std::distance(fs::directory_iterator(root() / "left"), fs::directory_iterator()), 2);
}

// A name dialog opened again right after itself starts as the first one
// did: the proposed name selected, so the typed name replaces it.
TEST_P(FieldKeys, ANameDialogOpenedAgainStartsAsTheFirstOpening) {
  for (const char* name : {"nf1", "nf2"}) {
    SCOPED_TRACE(name);
    shortcut(Key::F7);
    ASSERT_TRUE(app_->dialog);
    frame();
    type(name);
    end_with(kEnter, Key::Enter);
    EXPECT_FALSE(app_->dialog);
    EXPECT_TRUE(fs::is_directory(root() / "left" / name));
  }
  Tab& left = app_->active_tab(PaneSide::Left);
  left.cursor = qmtest::index_of(left, "banana.txt");
  for (const char* name : {"nf3", "nf4"}) {
    SCOPED_TRACE(name);
    shortcut(Key::F2);
    ASSERT_TRUE(app_->dialog);
    frame();
    type(name);
    end_with(kEnter, Key::Enter);
    EXPECT_FALSE(app_->dialog);
    EXPECT_TRUE(fs::exists(root() / "left" / name));
  }
}

// So does the go-to-line bar: the line typed replaces the one before.
TEST_P(FieldKeys, GoToLineOpenedAgainStartsAsTheFirstOpening) {
  edit("lines.txt");
  for (const auto& [line, at] : {std::pair{"3", 8u}, std::pair{"2", 4u}}) {
    SCOPED_TRACE(line);
    shortcut(Key::G, ctrl);
    type(line);
    end_with(kEnter, Key::Enter);
    EXPECT_FALSE(app_->editor->doc.goto_open);
    EXPECT_EQ(cursor(), at);
  }
  EXPECT_EQ(text(), kLines);
}

// Escape closes a bar with the text typed in its field kept: the bar shows
// it again when it opens again.
TEST_P(FieldKeys, EscapeKeepsWhatWasTypedInTheEditorBars) {
  edit("lines.txt");
  shortcut(Key::H, ctrl);
  type("tw");
  end_with(kEscape, Key::Escape);
  EXPECT_FALSE(app_->editor->doc.find_open);
  shortcut(Key::H, ctrl);
  EXPECT_EQ(app_->editor->doc.find_query, "tw");
  // Into the replace field, the row below.
  app_->editor->doc.replace_text = "2";
  shortcut(Key::G, ctrl);
  type("4");
  end_with(kEscape, Key::Escape);
  EXPECT_FALSE(app_->editor->doc.goto_open);
  EXPECT_EQ(app_->editor->doc.goto_text, "4");
  EXPECT_EQ(text(), kLines);
}

INSTANTIATE_TEST_SUITE_P(Holds, FieldKeys, testing::ValuesIn(kHolds),
                         [](const testing::TestParamInfo<Hold>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmoor

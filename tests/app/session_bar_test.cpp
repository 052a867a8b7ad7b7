// The session bar through AppState::update: its tabs by slot, the "+" and
// "Save layout" buttons and their tooltips, in both languages.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "headless_app.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

// Drives the whole app one headless frame at a time: update() records each control's rectangle in
// shown_, and ImGui's log gives the drawn text. TearDown() clears the app's pointer to shown_,
// which belongs to this fixture.
class SessionBar : public qmtest::HeadlessAppTest {
 protected:
  void SetUp() override {
    for (const char* name : {"left", "right"}) fs::create_directories(root() / name);
    start_app();
    app_->shown_controls = &shown_;
  }
  void TearDown() override { app_->shown_controls = nullptr; }
  // Resizing to kSessionSlots first makes any slot below that count valid, and slots filled
  // earlier keep their sessions.
  void fill(size_t slot, std::string name) {
    TabSession s;
    s.name = std::move(name);
    s.saved_at = "14/03/2025 09:30";
    app_->config.sessions.resize(kSessionSlots);
    app_->config.sessions[slot] = s;
  }
  // One frame; returns the text it drew (ImGui's log).
  std::string frame() {
    // Clearing here means shown() sees one frame only, but it also invalidates every pointer
    // shown() returned before.
    shown_.clear();
    const fs::path log = home_.root() / "drawn.txt";
    // LogToFile appends to an existing file, so text from earlier frames would stay in the result.
    fs::remove(log);
    kit_.frame([&] {
      ImGui::LogToFile(-1, log.c_str());
      draw();
      ImGui::LogFinish();
    });
    return qmtest::read_file(log);
  }
  void draw() {
    app_->update(*gui_);
    // Puts "##main" in front of any window that overlaps it, so the pointer reaches its controls.
    if (ImGuiWindow* w = ImGui::FindWindowByName("##main")) ImGui::BringWindowToDisplayFront(w);
  }
  std::vector<const ShownControl*> shown(std::string_view name) const {
    std::vector<const ShownControl*> found;
    for (const ShownControl& c : shown_)
      if (c.name == name) found.push_back(&c);
    return found;
  }
  // What the frames show with the pointer over the control `name`.
  std::string hover(std::string_view name, size_t nth = 0) {
    // This first frame gives current rectangles. With fewer than nth + 1 matches the result is
    // empty, so a caller's find() fails too.
    frame();
    auto found = shown(name);
    EXPECT_GT(found.size(), nth) << name;
    if (found.size() <= nth) return {};
    kit_.move_mouse(qmtest::centre(found[nth]->min, found[nth]->max));
    // Two frames follow the move: one for ImGui to take in the new pointer position, one whose
    // text is returned. `found` is stale from here on.
    frame();
    std::string drawn = frame();
    kit_.move_mouse(ImVec2(-1000, -1000));
    return drawn;
  }
  ShownControls shown_;
};

TEST_F(SessionBar, TabsFollowTheFilledSlotsInOrder) {
  frame();
  EXPECT_TRUE(shown("session_tab").empty());
  EXPECT_EQ(shown("new_session").size(), 1u);
  // Filled out of order, so the ids 0, 3, 8 below show that tabs follow the slot number and not
  // the order of filling.
  for (size_t slot : {8, 0, 3}) fill(slot, "s" + std::to_string(slot));
  frame();
  auto tabs = shown("session_tab");
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[0]->id, 0u);
  EXPECT_EQ(tabs[1]->id, 3u);
  EXPECT_EQ(tabs[2]->id, 8u);
  EXPECT_FLOAT_EQ(tabs[1]->min.x, tabs[0]->max.x);  // nothing between them
  EXPECT_LT(tabs[2]->max.x, shown("new_session")[0]->min.x + 1);
  EXPECT_LT(shown("new_session")[0]->max.x, shown("save_layout")[0]->min.x);
}

TEST_F(SessionBar, TooltipsInBothLanguages) {
  fill(0, "Work");
  struct Case {
    Lang lang;
    const char* tab;
    const char* plus;
    const char* save;
  };
  const Case cases[] = {
      {Lang::En, "Ctrl+Shift+1 - saved on 14/03/2025 09:30", "New session (saves the current layout)",
       "Replaces the active session with the current layout of both panes"},
      {Lang::Fr, "Ctrl+Maj+1 - enregistree le 14/03/2025 09:30", "Nouvelle session (enregistre la disposition actuelle)",
       "Remplace la session active par la disposition courante des deux panneaux"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.save);
    qmtest::ScopedLanguages lang(c.lang);
    EXPECT_NE(hover("session_tab").find(c.tab), std::string::npos);
    EXPECT_NE(hover("new_session").find(c.plus), std::string::npos);
    EXPECT_NE(hover("save_layout").find(c.save), std::string::npos);  // disabled: no active session
    app_->config.active_session = 0;
    EXPECT_NE(hover("save_layout").find(c.save), std::string::npos);
    // Back to no active session, so the next language also starts with the button disabled.
    app_->config.active_session.reset();
  }
}

TEST_F(SessionBar, SaveLayoutOnlyWithAnActiveSession) {
  fill(2, "Work");
  frame();
  auto click_save = [&] {
    const ShownControl* c = shown("save_layout").at(0);
    // The centre is worked out before the click draws anything; the callback clears shown_, after
    // which `c` must not be read.
    kit_.click(qmtest::centre(c->min, c->max), [&] {
      shown_.clear();
      draw();
      return false;
    });
    frame();
  };
  // Without an active session the click must leave both the status and the slot's date alone.
  click_save();
  EXPECT_FALSE(app_->status);
  EXPECT_EQ(app_->config.sessions[2]->saved_at, "14/03/2025 09:30");
  app_->config.active_session = 2;
  frame();
  click_save();
  ASSERT_TRUE(app_->status);
  EXPECT_EQ(app_->status->first, "Layout saved.");
  // The fixed date from fill() must have been replaced in slot 2 itself, not just reported as
  // saved.
  EXPECT_NE(app_->config.sessions[2]->saved_at, "14/03/2025 09:30");
}


// A left click on "+" while a session tab's menu is open closes the menu and
// also presses "+", as a click anywhere outside a menu acts where it lands.
TEST_F(SessionBar, TheClickThatClosesATabsMenuAlsoPressesTheButtonUnderIt) {
  fill(0, "Work");
  frame();
  const ShownControl* tab = shown("session_tab").at(0);
  kit_.move_mouse(qmtest::centre(tab->min, tab->max));
  frame();
  // Button 1 is the right one. Press and release fall in separate frames so that ImGui sees both
  // changes.
  ImGui::GetIO().MouseDown[1] = true;
  frame();
  ImGui::GetIO().MouseDown[1] = false;
  frame();
  frame();
  // Without this check the later test for an empty popup stack would pass even if no menu had ever
  // opened.
  ASSERT_FALSE(ImGui::GetCurrentContext()->OpenPopupStack.empty()) << "the tab's menu did not open";
  ASSERT_FALSE(app_->dialog);

  const ShownControl* plus = shown("new_session").at(0);
  kit_.click(qmtest::centre(plus->min, plus->max), [&] {
    shown_.clear();
    draw();
    return false;
  });
  frame();
  EXPECT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.empty()) << "the menu stayed open";
  EXPECT_TRUE(app_->dialog && std::get_if<dialog::SessionName>(&*app_->dialog)) << "the click only closed the menu";
}

}  // namespace
}  // namespace quillmoor

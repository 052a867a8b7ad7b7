// The top toolbar at large zooms and narrow windows: every button is whole
// inside the window without overlapping another, or in the "..." menu.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <fmt/format.h>

#include "app/chrome/chrome.h"
#include "frame_audit.h"
#include "kit_headless.h"
#include "languages.h"
#include "temp_dir.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

struct TopBarCase {
  float zoom;
  float width;
  Lang lang;
};

const char* const kTopButtonIds[] = {"##verify", "##hidden", "##list",  "##icons", "##large",
                                     "##sidebar", "##lang",  "##theme", "##help"};

// What the chrome reads of the application, for one folder.
struct ChromeInputs {
  qmtest::TempDir dir;
  AppConfig config = default_config();
  Tab tab{dir.path()};
  std::vector<DriveInfo> drives;
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> status;
  ChromeView view() const { return ChromeView{config, tab, drives, true, false, status, {}, nullptr}; }
};

class TopToolbarFit : public testing::TestWithParam<TopBarCase> {
 protected:
  qmtest::ScopedLanguages languages_{GetParam().lang};
  void SetUp() override {
    kit.install(Theme::Dark, 15, GetParam().zoom);
    ImGui::GetIO().DisplaySize = ImVec2(GetParam().width, 600);
    for (int i = 0; i < 3; ++i) frame();
  }
  ToolbarActions frame() {
    ToolbarActions a;
    shown.clear();
    kit.frame([&] {
      a = top_toolbar(inputs.view(), current_palette(), &shown);
    });
    return a;
  }
  const ShownControl* control(std::string_view name) const {
    for (const ShownControl& c : shown)
      if (c.name == name || (name.starts_with("##lang") && c.name.ends_with("##lang") && !c.name.starts_with("more")))
        return &c;
    return nullptr;
  }

  ChromeInputs inputs;
  qmtest::KitContext kit;
  ShownControls shown;
};

TEST_P(TopToolbarFit, EveryButtonIsWholeInTheRowOrInTheMenu) {
  const float width = GetParam().width;
  std::vector<std::string> folded;
  for (const char* id : kTopButtonIds)
    if (!control(id)) folded.push_back(id);
  std::vector<const ShownControl*> row;
  for (const ShownControl& c : shown) row.push_back(&c);
  for (const ShownControl* c : row) {
    EXPECT_GE(c->min.x, 0) << c->name;
    EXPECT_LE(c->max.x, width) << c->name;
  }
  for (size_t i = 0; i < row.size(); ++i)
    for (size_t j = i + 1; j < row.size(); ++j)
      EXPECT_TRUE(row[i]->max.x <= row[j]->min.x + 0.5f || row[j]->max.x <= row[i]->min.x + 0.5f)
          << row[i]->name << " overlaps " << row[j]->name;
  if (folded.empty()) {
    EXPECT_EQ(control("##more"), nullptr);
    return;
  }
  const ShownControl* more = control("##more");
  ASSERT_NE(more, nullptr) << "buttons missing and no menu";
  kit.move_mouse(qmtest::centre(more->min, more->max));
  kit.press(true);
  frame();
  kit.press(false);
  frame();
  frame();
  for (const std::string& id : folded) {
    bool listed = false;
    for (const ShownControl& c : shown)
      listed |= c.name.starts_with("more") && c.name.ends_with(id.starts_with("##lang") ? "##lang" : id);
    EXPECT_TRUE(listed) << id << " is neither in the row nor in the menu";
  }
  // The last folded entry does what its button does.
  const std::string& last = folded.back();
  const ShownControl* entry = nullptr;
  for (const ShownControl& c : shown)
    if (c.name.starts_with("more") && c.name.ends_with(last)) entry = &c;
  ASSERT_NE(entry, nullptr);
  kit.move_mouse(qmtest::centre(entry->min, entry->max));
  kit.press(true);
  frame();
  kit.press(false);
  ToolbarActions a = frame();
  EXPECT_TRUE(a.show_help) << last;
}

const TopBarCase kTopBarCases[] = {
    {1.0f, 1280, Lang::En}, {1.5f, 1280, Lang::Fr}, {2.0f, 1280, Lang::En},
    {1.5f, 760, Lang::Fr},  {2.0f, 760, Lang::En},  {1.0f, 760, Lang::Fr},
};

INSTANTIATE_TEST_SUITE_P(Zooms, TopToolbarFit, testing::ValuesIn(kTopBarCases), [](const auto& info) {
  return fmt::format("{}pct_{}px_{}", int(info.param.zoom * 100), int(info.param.width),
                     info.param.lang == Lang::En ? "en" : "fr");
});

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

// The zoom buttons sit at the window's right edge: their tooltips stay
// inside the window at every zoom.
TEST(FunctionKeyBarFit, ZoomTooltipsStayInsideTheWindow) {
  qmtest::ScopedLanguages languages{Lang::Fr};
  ChromeInputs inputs;
  qmtest::KitContext kit;
  for (float zoom : {1.0f, 1.5f, 2.0f}) {
    kit.install(Theme::Dark, 15, zoom);
    inputs.config.scale = zoom;
    const ImVec2 display(760, 480);
    ImGui::GetIO().DisplaySize = display;
    auto frame = [&] {
      kit.frame([&] {
        // As the window lays it out: a strip of its own along the bottom.
        ImGui::SetCursorScreenPos(ImVec2(0, display.y - 28 * zoom));
        ImGui::BeginChild("##fkeys", ImVec2(display.x, 28 * zoom), false, ImGuiWindowFlags_NoScrollbar);
        (void)function_key_bar(inputs.view(), current_palette());
        ImGui::EndChild();
      });
    };
    for (int i = 0; i < 3; ++i) frame();
    // From the right edge leftwards over the bar: every tooltip shown.
    int tooltips = 0;
    for (float x = display.x - 4; x > display.x - 120 * zoom; x -= 6) {
      kit.move_mouse(ImVec2(x, display.y - 16 * zoom));
      for (int i = 0; i < 3; ++i) frame();
      for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip)) {
          ++tooltips;
          EXPECT_GE(w->Pos.x, 0) << zoom << " at " << x;
          EXPECT_LE(w->Pos.x + w->Size.x, display.x) << zoom << " at " << x;
          EXPECT_LE(w->Pos.y + w->Size.y, display.y) << zoom << " at " << x;
        }
    }
    EXPECT_GT(tooltips, 0) << "no tooltip at " << zoom;
  }
}

// A status message wider than the room the bar leaves it (an undo refused
// for a long path) is cut with "…", never left out: the user is told.
TEST(FunctionKeyBarFit, ALongStatusTextIsCutNotLeftOut) {
  qmtest::ScopedLanguages languages{Lang::En};
  ChromeInputs inputs;
  qmtest::KitContext kit;
  kit.install(Theme::Dark, 15, 1.0f);
  const ImVec2 display(1200, 600);
  ImGui::GetIO().DisplaySize = display;
  const std::string status =
      "Cannot undo: \u00ab /home/someone/Documents/projects/quarterly/report-final.txt \u00bb already exists: undo "
      "refused to avoid overwriting it";
  inputs.status.emplace(status, std::chrono::steady_clock::time_point{});
  std::vector<std::string> texts;
  for (int i = 0; i < 3; ++i)
    kit.frame([&] {
      ImGui::SetCursorScreenPos(ImVec2(0, display.y - 28));
      ImGui::BeginChild("##fkeys", ImVec2(display.x, 28), false, ImGuiWindowFlags_NoScrollbar);
      (void)function_key_bar(inputs.view(), current_palette());
      texts = qmtest::drawn_texts(qmtest::drawn_glyphs(*ImGui::GetCurrentWindow()));
      ImGui::EndChild();
    });
  bool shown = false;
  for (const std::string& t : texts)
    if (t.starts_with("Cannot undo: ")) {
      shown = true;
      EXPECT_TRUE(t.ends_with("\u2026")) << t;
      EXPECT_TRUE(status.starts_with(t.substr(0, t.size() - std::string("\u2026").size()))) << t;
    }
  EXPECT_TRUE(shown) << "the status text is not drawn";
}

}  // namespace
}  // namespace quillmoor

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
      // Whole where the legend's room is enough for it, else cut with "…".
      if (t != status) {
        EXPECT_TRUE(t.ends_with("\u2026")) << t;
        EXPECT_TRUE(status.starts_with(t.substr(0, t.size() - std::string("\u2026").size()))) << t;
      }
    }
  EXPECT_TRUE(shown) << "the status text is not drawn";
}

// The status text shows while it lasts, however long, in a window of common
// width; only where the bar cannot hold it is its end cut with "…".
TEST(FunctionKeyBarFit, TheStatusTextShowsWhileItLasts) {
  qmtest::ScopedLanguages languages{Lang::Fr};
  ChromeInputs inputs;
  inputs.drives = {{"/", "/", 251970000000ull, 42740000000ull}};
  const std::string text = "Onglet epingle : impossible de le fermer (cliquez sur son epingle pour le detacher).";
  inputs.status.emplace(text, std::chrono::steady_clock::now());
  qmtest::KitContext kit;
  kit.install(Theme::Dark, 15, 1.0f);
  const fs::path log = inputs.dir.path() / "drawn.txt";
  auto drawn = [&](float width) {
    ImGui::GetIO().DisplaySize = ImVec2(width, 480);
    for (int i = 0; i < 3; ++i) {
      fs::remove(log);
      kit.frame([&] {
        ImGui::LogToFile(-1, log.c_str());
        ImGui::SetCursorScreenPos(ImVec2(0, 480 - 26));
        ImGui::BeginChild("##fkeys", ImVec2(width, 26), false, ImGuiWindowFlags_NoScrollbar);
        (void)function_key_bar(inputs.view(), current_palette());
        ImGui::EndChild();
        ImGui::LogFinish();
      });
    }
    return qmtest::read_file(log);
  };
  const std::string wide = drawn(1280);
  EXPECT_NE(wide.find(text), std::string::npos) << wide;
  EXPECT_NE(wide.find("element(s)"), std::string::npos) << wide;  // the summary too
  const std::string narrow = drawn(640);
  EXPECT_EQ(narrow.find(text), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("Onglet epingle"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("\u2026"), std::string::npos) << narrow;
}

}  // namespace
}  // namespace quillmoor

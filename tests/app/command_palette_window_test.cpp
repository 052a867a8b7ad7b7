// The palette window drawn headless: every row drawn, a click on a row
// chooses its action, the selection is kept in view, and Enter counts only
// when the query field gives up the focus.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <fmt/format.h>

#include "test_keys.h"
#include "app/command_palette/command_palette_window.h"
#include "languages.h"
#include "kit_headless.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

using namespace qmtest::keys;

class PaletteWindow : public testing::Test {
 protected:
  qmtest::ScopedLanguages languages_{Lang::En};
  void SetUp() override {
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
    for (size_t i = 0; i < 40; ++i) {
      const bool command = i < 25;
      rows_.push_back({command ? "plus" : "folder", fmt::format("Row {}", i),
                       command ? std::optional<std::string>("F7") : std::nullopt,
                       command ? PaletteAction(palette::Command{PaletteCommand(i % kPaletteCommandCount)})
                               : PaletteAction(palette::OpenTab{PaneSide::Right, i}),
                       command ? PaletteSection::Commands : PaletteSection::GoTo});
    }
  }
  // One frame of the window over the whole display; returns what it chose.
  std::optional<PaletteAction> draw(size_t selected, bool enter = false) {
    std::optional<PaletteAction> chosen;
    kit_.frame([&] {
      const ImVec2 size = ImGui::GetIO().DisplaySize;
      command_palette_window({ImVec2(0, 0), size, query_, rows_, filter_, selected, enter}, chosen, &shown_);
      if (ImGuiWindow* w = ImGui::FindWindowByName("command_palette")) ImGui::BringWindowToDisplayFront(w);
    });
    return chosen;
  }

  qmtest::KitContext kit_;
  std::vector<PaletteItem> rows_;
  std::string query_;
  std::string filter_;
  CommandPaletteShown shown_;
};

TEST_F(PaletteWindow, ClickOnARowChoosesIt) {
  for (int i = 0; i < 3; ++i) draw(0);  // placed and sized
  ASSERT_EQ(shown_.rows.size(), rows_.size());
  const ImGuiWindow* window = ImGui::FindWindowByName("command_palette");
  ASSERT_NE(window, nullptr);
  EXPECT_NEAR(window->Pos.x + window->Size.x / 2, 450, 1);  // anchored at the top centre
  EXPECT_NEAR(window->Pos.y, 90, 1);
  const ImVec2 at = qmtest::centre(shown_.rows[2].first, shown_.rows[2].second);
  std::optional<PaletteAction> chosen;
  kit_.move_mouse(at);
  draw(0);
  kit_.press(true);
  if (auto c = draw(0)) chosen = c;
  kit_.press(false);
  if (auto c = draw(0)) chosen = c;
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, rows_[2].action);
}

TEST_F(PaletteWindow, TheSelectedRowIsScrolledIntoTheMiddleOfTheList) {
  for (int i = 0; i < 4; ++i) draw(39);
  const float top = shown_.rows[0].first.y;
  const float selected = shown_.rows[39].first.y;
  EXPECT_LT(top, 90);  // the first rows are scrolled away above
  EXPECT_GT(selected, 90);
  EXPECT_LT(selected, 90 + 80 + 320);  // inside the list, at most 320 high, under the search row
}

TEST_F(PaletteWindow, EnterChoosesOnlyWhenTheFieldLetGoOfTheFocus) {
  // the field is not active yet in the first frame: Enter is ignored there
  EXPECT_FALSE(draw(3, true));
  draw(3);
  draw(3);
  ASSERT_TRUE(shown_.search_active);
  ImGui::GetIO().AddInputCharactersUTF8("ro");
  draw(3);
  EXPECT_EQ(query_, "ro");
  ImGui::GetIO().KeysDown[kEnter] = true;
  std::optional<PaletteAction> chosen = draw(3, true);
  ImGui::GetIO().KeysDown[kEnter] = false;
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, rows_[3].action);
  EXPECT_FALSE(draw(99, false));
}

TEST_F(PaletteWindow, NoRowsDrawsNoRowAndEnterChoosesNothing) {
  rows_.clear();
  draw(0);
  draw(0);
  draw(0);
  EXPECT_TRUE(shown_.rows.empty());
  ImGui::GetIO().KeysDown[kEnter] = true;
  EXPECT_FALSE(draw(0, true));
  ImGui::GetIO().KeysDown[kEnter] = false;
}

}  // namespace
}  // namespace quillmoor

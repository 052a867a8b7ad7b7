// Names in the framework's own items (menu rows, selectable rows, tooltips)
// are drawn as the shaping gives them: the glyph run read back from the
// frame's draw list.
#include <gtest/gtest.h>

#include <imgui_internal.h>
#include <unistd.h>

#include "app/kit/text_items.h"
#include "app/kit/widgets.h"
#include "drawn_quads.h"
#include "kit_headless.h"
#include "peer_skip.h"

namespace quillmoor {
namespace {

// Expected runs are drawn into a scratch list at (0, 0), while the widgets draw wherever their
// window places them, so find_run has to match the glyphs at whatever offset they appear.
TEST(NamesInItems, MenuRowsSelectablesAndTooltipsDrawTheShapedRun) {
  QM_REQUIRE_NOTO_FACES();
  qmtest::KitContext kit;
  const ThemePalette p = ThemePalette::for_dark_mode(true);
  const std::string menu_name = "\u0645\u0644\u0641\u0627\u062A \u05E7\u05D1\u05E6\u05D9\u05DD";  // Arabic, Hebrew
  const std::string row_name = "\u0928\u092E\u0938\u094D\u0924\u0947 e\u0301cole";                  // Devanagari, a mark
  const std::string tip_name = "\u05D3\u05D5\u05D7 \U0001F389";                                     // Hebrew, emoji
  std::vector<qmtest::Quad> menu_run, row_run, tip_run;
  ImGuiWindow *popup = nullptr, *tip = nullptr;
  // Glyphs asked for in one frame are baked only before the next, so the first frames may lack
  // them. Each pass overwrites the expected runs, and only those of the last frame are compared.
  for (int frame = 0; frame < 4; ++frame) {
    kit.frame([&] {
      auto run_of = [](const std::string& text, ImFont* font) {
        // The run depends on the current font, so the one the widget draws with is pushed: Body
        // for the menu row, the window's current font for the other two.
        ImGui::PushFont(font);
        auto quads = qmtest::scratch_quads([&](ImDrawList* dl) { kit_add_shaped_text(dl, ImVec2(0, 0), 0xFFFFFFFF, text); });
        ImGui::PopFont();
        return quads;
      };
      kit_selectable(row_name, "row");
      row_run = run_of(row_name, ImGui::GetFont());
      // Opened once; the popup then stays open through the later frames.
      if (frame == 0) ImGui::OpenPopup("menu");
      if (ImGui::BeginPopup("menu")) {
        menu_item_row(p, "folder", menu_name);
        popup = ImGui::GetCurrentWindow();
        menu_run = run_of(menu_name, text_style_font(TextStyle::Body));
        ImGui::EndPopup();
      }
      kit_tooltip(tip_name);
      tip_run = run_of(tip_name, ImGui::GetFont());
      // ImGui's own name for its first tooltip window, which exists only after the tooltip call
      // above.
      tip = ImGui::FindWindowByName("##Tooltip_00");
    });
  }
  ASSERT_TRUE(popup);
  ASSERT_TRUE(tip);
  // The windows keep their draw lists after the frame ends, so the last frame can still be read
  // here.
  EXPECT_TRUE(qmtest::find_run(qmtest::quads_of(*popup->DrawList), menu_run)) << "menu row";
  EXPECT_TRUE(qmtest::find_run(qmtest::quads_of(*ImGui::FindWindowByName("kit_test")->DrawList), row_run))
      << "selectable";
  EXPECT_TRUE(qmtest::find_run(qmtest::quads_of(*tip->DrawList), tip_run)) << "tooltip";
}

}  // namespace
}  // namespace quillmoor

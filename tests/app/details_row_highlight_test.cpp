// The details table's highlight: the cursor row keeps the selection fill while
// the pointer is over it; another row shows the hover fill.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#include "pane_scene.h"

namespace quillmoor {
namespace {

struct Fill {
  ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
  bool found = false;
};

// The extent of the vertices drawn in `colour` between heights y0 and y1
// (the header row has a fill of its own).
Fill vertices_of(ImU32 colour, float y0 = -1e9f, float y1 = 1e9f) {
  Fill f;
  ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == colour && v.pos.y >= y0 && v.pos.y <= y1) {
        f.found = true;
        f.min = ImVec2(std::min(f.min.x, v.pos.x), std::min(f.min.y, v.pos.y));
        f.max = ImVec2(std::max(f.max.x, v.pos.x), std::max(f.max.y, v.pos.y));
      }
  return f;
}

class DetailsRowHighlight : public testing::Test, protected PaneScene {
 protected:
  void SetUp() override {
    open_work({"a.txt", "b.txt", "c.txt"});
    kit.install(Theme::Dark, 15, 1.0f);
    ImGui::GetIO().DisplaySize = ImVec2(900, 700);
    Tab& tab = pane->active_tab();
    for (size_t i = 0; i < tab.entries.size(); ++i)
      if (tab.entries[i].name == "b.txt") tab.cursor = i;
    tab.selection.clear();
    for (int i = 0; i < 3; ++i) frame();
  }
  void frame() { draw_frame(ImVec2(800, 500)); }
};

TEST_F(DetailsRowHighlight, TheCursorRowKeepsItsFillUnderThePointer) {
  const ImU32 selected = ImGui::GetColorU32(ImGuiCol_Header);
  const ImU32 hovered = ImGui::GetColorU32(ImGuiCol_HeaderHovered);
  ASSERT_NE(selected, hovered);
  const Fill cursor_row = vertices_of(selected);
  const float top = cursor_row.min.y, bottom = cursor_row.max.y;
  ASSERT_TRUE(cursor_row.found) << "the cursor row shows no selection fill";
  const ImVec2 middle = qmtest::centre(cursor_row.min, cursor_row.max);

  kit.move_mouse(middle);
  frame();
  frame();
  EXPECT_TRUE(vertices_of(selected, top, bottom).found) << "the hovered cursor row lost the selection fill";
  EXPECT_FALSE(vertices_of(hovered, top, bottom).found) << "the hovered cursor row is painted as hovered";

  // A plain row below it does show the hover fill.
  const float pitch = bottom - top;
  kit.move_mouse(ImVec2(middle.x, middle.y + pitch + 2));
  frame();
  frame();
  EXPECT_TRUE(vertices_of(hovered, bottom + 1, bottom + pitch + 4).found) << "the row below shows no hover fill";
  EXPECT_TRUE(vertices_of(selected, top, bottom).found);
}

}  // namespace
}  // namespace quillmoor

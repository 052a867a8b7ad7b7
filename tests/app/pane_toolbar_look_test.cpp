// The history buttons of the pane toolbar: with an empty history their icons
// are tinted `muted` at full opacity.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "pane_scene.h"

namespace quillmoor {
namespace {

size_t vertices_coloured(ImU32 colour) {
  size_t n = 0;
  ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) n += v.col == colour;
  return n;
}

class PaneToolbarLook : public testing::Test, protected PaneScene {
 protected:
  void SetUp() override {
    open_work();
    kit.install(Theme::Dark, 15, 1.0f);
    ImGui::GetIO().DisplaySize = ImVec2(900, 700);
  }
  // The muted vertices of a settled frame.
  size_t muted_vertices() {
    for (int i = 0; i < 3; ++i)
      draw_frame(ImVec2(800, 500));
    return vertices_coloured(ImGui::GetColorU32(to_u32(palette.muted)));
  }

};

TEST_F(PaneToolbarLook, EmptyHistoryButtonsAreTintedMuted) {
  Tab& tab = pane->active_tab();
  tab.back.push_back(dir.path());
  tab.forward.push_back(dir.path());
  const size_t with_history = muted_vertices();
  tab.back.clear();
  const size_t no_back = muted_vertices();
  tab.forward.clear();
  const size_t no_history = muted_vertices();
  // One icon is one quad: four vertices in `muted` per disabled button.
  EXPECT_EQ(no_back, with_history + 4);
  EXPECT_EQ(no_history, with_history + 8);
}

}  // namespace
}  // namespace quillmoor

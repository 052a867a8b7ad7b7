// The transfers bar and the queue panel in narrow windows at large zooms:
// every control lies whole inside the panel and no line runs past its edge.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <fmt/format.h>

#include "app/transfers/transfers.h"
#include "app_language.h"
#include "transfers_test_support.h"

namespace quillmoor {
namespace {

namespace progress = quillops::progress;

// One window to lay out. The width is in display pixels and is not multiplied by the zoom, so 760
// at zoom 1.5 leaves room for only about 507 unscaled units.
struct FitCase {
  float zoom;
  float width;
  Lang lang;
  bool expanded;
};

class TransfersFit : public testing::TestWithParam<FitCase> {
 protected:
  // Declared first, so the language is set before SetUp adds any job and is released after the
  // other members.
  qmtest::ScopedAppLanguage language_{static_cast<uint8_t>(GetParam().lang)};
  void SetUp() override {
    kit.install(Theme::Dark, 15, GetParam().zoom);
    ImGui::GetIO().DisplaySize = ImVec2(GetParam().width, 900);
    // The 60 letters have no space to wrap at, so a layout that breaks lines only between words
    // would run past the edge.
    const std::string deep = "/media/usb/" + std::string(60, 'n') + "/holiday pictures/IMG_0001.jpg";
    // Each job has a volume of its own so that all three start. A second job on the same volume
    // would wait, with no worker's end to send from.
    running = w.add("copy to the stick", {"/a"});
    asking = w.add("move", {"/b"});
    binning = w.add("delete", {"/c"}, OperationKind::Delete);
    w.send(running, progress::Started{2000, 4'000'000'000});
    w.send(running, progress::Progress{deep, 12, 2000, 1'000'000'000, 4'000'000'000});
    toggle_operation_pause(w.queue, running);
    w.send(asking, progress::Conflict{deep});
    w.send(binning, progress::TrashFailed{deep, "Permission denied"});
  }
  ShownControls draw() {
    ShownControls shown;
    for (int i = 0; i < 3; ++i) {  // sizes first asked for are baked for the next frame
      // Keeps only the last pass's rectangles; earlier ones may have been measured before the
      // fonts were ready.
      shown.clear();
      kit.frame([&] {
        if (GetParam().expanded) {
          QueuePanelOutput out;
          draw_ops_queue_panel(w.queue, palette, out, &shown);
        } else {
          TransfersBarOutput out;
          draw_transfers_bar(w.queue, palette, out, &shown);
        }
      });
    }
    return shown;
  }
  qmtest::KitContext kit;
  qmtest::Workers w;
  ThemePalette palette = ThemePalette::for_dark_mode(true);
  uint64_t running = 0, asking = 0, binning = 0;
};

TEST_P(TransfersFit, EveryControlAndLineFitsTheWidth) {
  const ShownControls shown = draw();
  const float right = GetParam().width;
  for (const ShownControl& c : shown)
    EXPECT_LE(c.max.x, right + 0.5f) << "#" << c.id << " " << c.name << " is cut at the right edge";
  // The width loop passes on an empty list, so these lookups prove that the controls were drawn.
  // The running job's cancel control is named differently in each view.
  EXPECT_NE(qmtest::find_control(shown, running, GetParam().expanded ? "x" : "Cancel"), nullptr);
  for (const char* name : {"Replace", "Skip", "Rename"})
    EXPECT_NE(qmtest::find_control(shown, asking, name), nullptr) << name;
  for (ImGuiWindow* win : GImGui->Windows) {
    // ImGui keeps windows it no longer draws in this list, so inactive ones are passed over.
    if (!win->Active || !(win->Flags & ImGuiWindowFlags_ChildWindow)) continue;
    const std::string_view n(win->Name);
    if (n.find("ops_") == std::string_view::npos) continue;
    // ContentSize leaves out the padding, hence both sides are added: with a padding of 8, a
    // window 760 wide may hold lines up to 744.5.
    EXPECT_LE(win->ContentSize.x + win->WindowPadding.x * 2, win->Size.x + 0.5f)
        << n << " holds a line wider than itself";
  }
}

// The panel's own controls (header and footer; the rows scroll) lie whole
// between its top and bottom edges.
TEST_P(TransfersFit, ThePanelsOwnControlsFitItsHeight) {
  if (!GetParam().expanded) GTEST_SKIP() << "the bar's blocks scroll";
  const ShownControls shown = draw();
  const ImGuiWindow* panel = nullptr;
  for (ImGuiWindow* win : GImGui->Windows) {
    // A child's name begins with its parent's, so the list matches the panel's pattern too and
    // must be ruled out.
    const std::string_view n(win->Name);
    // "<parent>/ops_queue_<id>"; its list is a child of its own
    if (win->Active && n.find("/ops_queue_") != std::string_view::npos && n.find("ops_queue_list") == std::string_view::npos)
      panel = win;
  }
  ASSERT_NE(panel, nullptr);
  const float top = panel->Pos.y, bottom = panel->Pos.y + panel->Size.y;
  int checked = 0;
  for (const ShownControl& c : shown) {
    // Id 0 marks the panel's own controls; those of a row carry their job's id and may be scrolled
    // out of view.
    if (c.id != 0) continue;
    ++checked;
    EXPECT_GE(c.min.y, top - 0.5f) << c.name << " starts above the panel";
    EXPECT_LE(c.max.y, bottom + 0.5f) << c.name << " is cut at the panel's bottom edge";
  }
  EXPECT_GE(checked, 3) << "the close button, Pause all and Clear finished";
}

// Cases are named by position, so the test ending in /4 is the French bar at zoom 1.5 and width
// 1100. Inserting a case renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Widths, TransfersFit,
    testing::Values(FitCase{1.5f, 760, Lang::En, false}, FitCase{1.5f, 760, Lang::Fr, false},
                    FitCase{1.5f, 760, Lang::En, true}, FitCase{1.5f, 760, Lang::Fr, true},
                    FitCase{1.5f, 1100, Lang::Fr, false}, FitCase{2.0f, 1280, Lang::Fr, true},
                    FitCase{1.0f, 760, Lang::Fr, false}, FitCase{1.0f, 1100, Lang::En, true}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace quillmoor

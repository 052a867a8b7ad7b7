// Floating windows that fit the main window at any size and zoom: check
// boxes whose labels wrap there, and bodies that scroll between a title row
// and a footer, measured anew when what they hold changes.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "app/kit/fonts.h"
#include "app/kit/scroll_body.h"
#include "app/kit/widgets.h"
#include "app/kit/window_fit.h"
#include "app/kit/window_showing.h"
#include "kit_headless.h"

namespace quillmoor {
namespace {

constexpr const char* kLongLabel =
    "Enregistrer le mot de passe (chiffre avec un fichier de cle que seul ce compte peut lire)";

// A window sized to its content, as the dialogs are.
void in_fitted_window(const std::function<void()>& body) {
  fit_next_window(ImVec2(0, 0));
  ImGui::SetNextWindowPos(ImVec2(8, 8));
  if (ImGui::Begin("fitted", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    body();
  ImGui::End();
}

// At 200 % in the smallest main window the label goes on on a second line
// inside the window, and a click on that line ticks the box as one on the box.
TEST(WrappedCheckbox, ALongLabelWrapsInsideTheWindowAndTicksFromItsLabel) {
  qmtest::KitContext kit(Theme::Dark, 15, 2.0f);
  ImGui::GetIO().DisplaySize = ImVec2(760, 480);
  bool ticked = false;
  ImVec2 min, max;
  float most = 0;
  auto draw = [&] {
    bool clicked = false;
    in_fitted_window([&] {
      most = ImGui::GetCursorScreenPos().x + most_content_width();
      clicked = wrapped_checkbox(kLongLabel, &ticked);
      min = ImGui::GetItemRectMin();
      max = ImGui::GetItemRectMax();
    });
    return clicked;
  };
  for (int i = 0; i < 3; ++i) kit.frame([&] { draw(); });
  EXPECT_LE(max.x, most + 0.5f);
  EXPECT_GT(max.y - min.y, ImGui::GetFrameHeight() + ImGui::GetTextLineHeight() / 2) << "the label stays on one line";
  const ImGuiWindow* w = ImGui::FindWindowByName("fitted");
  ASSERT_NE(w, nullptr);
  EXPECT_LE(w->Pos.x + w->Size.x, 760);
  // The second line of the label, right of the box.
  const ImVec2 on_label(min.x + ImGui::GetFrameHeight() * 2, max.y - ImGui::GetTextLineHeight() / 2);
  auto [on_press, on_release] = kit.click(on_label, draw);
  EXPECT_TRUE(on_press || on_release);
  EXPECT_TRUE(ticked);
}

// A tooltip whose text changes (a toggle's after its click) is drawn at its
// old size in that frame and takes the new one in the next, which must be
// asked for.
TEST(TooltipSettling, ATooltipWhoseTextChangedAsksForTheFrameThatSizesIt) {
  qmtest::KitContext kit(Theme::Dark, 15, 1.0f);
  ImGui::GetIO().DisplaySize = ImVec2(1440, 880);
  std::string text = "Hidden files hidden - click to show them (Ctrl+H)";
  float width = 0;
  auto draw = [&] {
    ImGui::SetTooltip("%s", text.c_str());
    for (const ImGuiWindow* w : GImGui->Windows)
      if (w->Flags & ImGuiWindowFlags_Tooltip && w->Active) width = w->Size.x;
  };
  for (int i = 0; i < 4; ++i) kit.frame(draw);
  EXPECT_FALSE(tooltip_resizes(ImGui::GetCurrentContext())) << "resizing while nothing changes";
  const float before = width;
  text = "Shown";
  kit.frame(draw);
  EXPECT_TRUE(tooltip_resizes(ImGui::GetCurrentContext())) << "a changed tooltip says nothing";
  kit.frame(draw);
  EXPECT_FALSE(tooltip_resizes(ImGui::GetCurrentContext()));
  EXPECT_LT(width, before / 2) << "the tooltip kept its old width";
}

// A body that scrolls above a footer sizes itself from what it measured in
// the frame before: when what it holds grows, it notes that the frames after
// must be drawn, and once they are the window fits again without scrolling.
TEST(ScrollBodySettling, AGrownBodyAsksForTheFramesItTakesToFit) {
  qmtest::KitContext kit(Theme::Dark, 15, 1.0f);
  ImGui::GetIO().DisplaySize = ImVec2(1440, 880);
  int lines = 3;
  auto draw = [&] {
    in_fitted_window([&] {
      ImGui::TextUnformatted("Title");
      ScrollBody body("##body");
      for (int i = 0; i < lines; ++i) ImGui::Text("line %d", i);
      body.footer();
      ImGui::Button("Close");
    });
  };
  for (int i = 0; i < 4; ++i) kit.frame(draw);
  EXPECT_FALSE(layout_settling(ImGui::GetCurrentContext())) << "settled while nothing changes";
  lines = 6;
  kit.frame(draw);
  EXPECT_TRUE(layout_settling(ImGui::GetCurrentContext())) << "a grown body says nothing";
  kit.frame(draw);
  kit.frame(draw);
  EXPECT_FALSE(layout_settling(ImGui::GetCurrentContext()));
  const ImGuiWindow* w = ImGui::FindWindowByName("fitted");
  ASSERT_NE(w, nullptr);
  EXPECT_LE(w->ScrollMax.y, 0.5f);
  const ImGuiWindow* body = nullptr;
  for (const ImGuiWindow* c : GImGui->Windows)
    if (c->ParentWindow == w && (c->Flags & ImGuiWindowFlags_ChildWindow)) body = c;
  ASSERT_NE(body, nullptr);
  EXPECT_LE(body->ScrollMax.y, 0.5f) << "the six lines fit the large window without scrolling";
}

}  // namespace
}  // namespace quillmoor

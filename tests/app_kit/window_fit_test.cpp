// Floating windows that fit the main window at any size and zoom: check
// boxes whose labels wrap there.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "app/kit/fonts.h"
#include "app/kit/widgets.h"
#include "app/kit/window_fit.h"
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

}  // namespace
}  // namespace quillmoor

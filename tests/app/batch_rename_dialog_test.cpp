/*
 * Drives the batch rename dialog through headless frames over two real files. Tests edit the
 * dialog's state in place, recompute the new names, then press a button by its label with
 * simulated mouse input. Each frame draws the dialog and passes what was drawn to
 * finish_dialog_frame, which may return an action and empty the optional dialog.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string_view>

#include <imgui_internal.h>

#include "app/actions/dialogs.h"
#include "app_language.h"
#include "kit_headless.h"
#include "text/lang.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

struct BatchDialog : ::testing::Test {
  qmtest::ScopedAppLanguage language_{1};
  qmtest::KitContext kit;
  AppConfig config;
  qmtest::TempDir dir;
  std::optional<ModalDialog> dialog;

  void SetUp() override {
    ImGui::GetIO().DisplaySize = ImVec2(1000, 900);
    for (const char* name : {"x1.txt", "x2.txt"}) std::ofstream(dir / name) << name;
    BatchRenameState state;
    state.paths = {dir / "x1.txt", dir / "x2.txt"};
    compute_batch_rename(state);
    dialog = dialog::BatchRename{std::move(state), {}};
  }
  // The reference points into the optional, so it must not be used once a button has closed the
  // dialog.
  BatchRenameState& state() { return std::get<dialog::BatchRename>(*dialog).state; }
  // Needs an open dialog, since it is dereferenced before drawing.
  std::optional<DialogAction> run(DialogFrame* seen = nullptr) {
    DialogFrame frame;
    kit.frame([&] { draw_dialog_window(*dialog, frame, config); });
    if (seen) *seen = frame;
    return finish_dialog_frame(dialog, frame);
  }
  // Three frames let the layout settle before the fourth records where the buttons are. Up, down
  // and up again each get a frame of their own; only the outcome of the release frame is returned,
  // those of earlier frames are dropped.
  std::optional<DialogAction> click(const std::string& label) {
    for (int i = 0; i < 3; ++i) run();
    DialogFrame seen;
    run(&seen);
    for (const auto& b : seen.buttons)
      if (b.label == label) kit.move_mouse(ImVec2((b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2));
    kit.press(false);
    run();
    kit.press(true);
    run();
    kit.press(false);
    return run();
  }
};

TEST_F(BatchDialog, ApplyHandsOverTheNewNames) {
  state().prefix = "new_";
  compute_batch_rename(state());
  auto outcome = click("apply");
  ASSERT_TRUE(outcome);
  const auto& apply = std::get<action::BatchApply>(*outcome);
  ASSERT_EQ(apply.pairs.size(), 2u);
  EXPECT_EQ(apply.pairs[0].second, "new_x1.txt");
  EXPECT_FALSE(dialog);
}

TEST_F(BatchDialog, ConflictDisablesApply) {
  state().use_regex = true;
  state().find = "\\d";  // x1.txt and x2.txt both become x.txt
  compute_batch_rename(state());
  ASSERT_TRUE(batch_rename_has_conflict(state()));
  EXPECT_FALSE(click("apply"));
  EXPECT_TRUE(dialog);
  EXPECT_FALSE(click("cancel"));
  EXPECT_FALSE(dialog);
}

// The names are still as SetUp computed them, so no pair is handed over, yet an action comes back:
// an empty list differs from no outcome.
TEST_F(BatchDialog, NothingChangingStillApplies) {
  auto outcome = click("apply");
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::get<action::BatchApply>(*outcome).pairs.empty());
}

// Every row, the numbering row with its "Position" list the widest, shows
// whole when the window opens: nothing needs scrolling sideways.
struct BatchDialogWidth : BatchDialog, ::testing::WithParamInterface<uint8_t> {};

TEST_P(BatchDialogWidth, EveryRowShowsWithoutScrollingSideways) {
  qmtest::ScopedAppLanguage language(GetParam());
  // ImGui sizes scrolling from the content measured in an earlier frame, so a single frame would
  // not do.
  for (int i = 0; i < 3; ++i) run();
  const ImGuiWindow* body = nullptr;
  for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
    if (!body && win->Active && std::string_view(win->Name).find("##batch_body") != std::string_view::npos)
      body = win;  // the first: the preview inside it shares the start of its name
  ASSERT_NE(body, nullptr);
  EXPECT_LE(body->ScrollMax.x, 0.5f) << "content " << body->ContentSize.x << " in " << body->Size.x;
}

INSTANTIATE_TEST_SUITE_P(Languages, BatchDialogWidth, ::testing::Values(uint8_t(Lang::En), uint8_t(Lang::Fr)));

}  // namespace
}  // namespace quillmoor

// Long folders through the whole window headless: every row can be scrolled
// to, and a cursor move that asks to scroll leaves its whole row in view, at
// several window sizes and zooms, with and without the transfers bar.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <fmt/format.h>

#include "app/app_state/app_state.h"
#include "kit_headless.h"
#include "languages.h"
#include "temp_dir.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

// One run of the fixture: how many folders the left pane gets, the zoom, the window size, whether
// a copy is queued so the transfers bar has a job, and the view the listing uses.
struct RowsCase {
  int entries;
  float zoom;
  ImVec2 display;
  bool transfers_bar;
  ViewMode mode;
};

// Readable form of a case for failure traces: 35 entries at zoom 1.0 in 1280 x 800 without the bar
// begins "35 entries, 100%, 1280x800, bar false".
std::string rows_case_name(const RowsCase& c) {
  return fmt::format("{} entries, {}%, {}x{}, bar {}, view {}", c.entries, int(c.zoom * 100), int(c.display.x),
                     int(c.display.y), c.transfers_bar, int(c.mode));
}

// Where the rows of the left listing can be seen: the table body below its
// frozen header, or the icon grid, cut by every window around them.
std::optional<ImRect> left_rows_view() {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* inner = nullptr;
  ImRect view;
  // A table stays in ImGui's pool after it stops being drawn, so only one active in the current
  // frame counts.
  for (int n = 0; n < g.Tables.GetMapSize(); ++n)
    if (ImGuiTable* t = g.Tables.TryGetMapData(n))
      if (t->InnerWindow && t->LastFrameActive == g.FrameCount &&
          std::string_view(t->InnerWindow->Name).find("details_left") != std::string_view::npos) {
        inner = t->InnerWindow;
        view = t->Bg2ClipRectForDrawCmd;
      }
  // With no table drawn, the listing can only be the icon grid.
  if (!inner)
    for (ImGuiWindow* w : g.Windows)
      if (w->Active && std::string_view(w->Name).find("icon_grid_left") != std::string_view::npos) {
        inner = w;
        view = w->InnerClipRect;
      }
  if (!inner) return std::nullopt;
  // Starts at the listing itself and climbs to the root window, since a scrolling parent can hide
  // part of the listing. ClipWithFull clamps both corners, so a listing scrolled wholly out leaves
  // an empty rectangle, not an inverted one.
  for (ImGuiWindow* w = inner; w; w = w->ParentWindow) view.ClipWithFull(w->InnerClipRect);
  view.ClipWithFull(ImRect(ImVec2(0, 0), g.IO.DisplaySize));
  return view;
}

// Runs the whole app over a folder of numbered subfolders, one frame per call. Tests move the
// cursor or the wheel, then compare the rectangle the app reported for a row with the part of the
// listing that is visible.
class PaneRowsInView : public testing::TestWithParam<RowsCase> {
 protected:
  qmtest::ScopedLanguages languages_{Lang::En};
  void SetUp() override {
    const RowsCase& c = GetParam();
    for (const char* name : {"left", "right"}) fs::create_directories(root() / name);
    // Folders, so that every drawn row reports its rectangle as a drop zone.
    for (int i = 0; i < c.entries; ++i) fs::create_directory(root() / "left" / fmt::format("d{:05}", i));
    gui_->shut_down();
    cc_.ctx = gui_;
    ImGui::GetIO().DisplaySize = c.display;
    AppConfig config = default_config();
    config.left_path = root() / "left";
    config.right_path = root() / "right";
    config.hide_about_on_startup = true;
    config.lang = Lang::En;
    config.scale = c.zoom;
    config.view_mode = c.mode;
    app_ = std::make_unique<AppState>(cc_, config, std::nullopt, std::nullopt);
    // Without the watcher no change notice can reload the listing between frames.
    app_->dir_watcher.reset();
    if (c.transfers_bar) {
      // The worker's ends of the channels stay in the fixture and no thread runs the job, so the
      // copy goes on only when a test sends progress itself.
      enqueue_operation(app_->operations, OperationKind::Copy, "copy", {}, std::nullopt, [this] {
        auto [handle, worker] = quillops::make_operation_channels("job");
        worker_.emplace(std::move(worker));
        return std::move(handle);
      });
      ASSERT_FALSE(app_->operations.operations.empty());
    }
    for (int i = 0; i < 3; ++i) frame();
  }
  void TearDown() override {
    // The ids are copied first, so that cancelling may change the list of operations without
    // disturbing the loop.
    std::vector<uint64_t> open;
    for (const auto& op : app_->operations.operations) open.push_back(op.id);
    for (uint64_t id : open) cancel_operation(app_->operations, id);
  }
  fs::path root() const { return home_.root() / "data"; }
  void frame(std::vector<PressedKey> presses = {}) {
    // Keys last for this one frame; the reset below keeps the next frame from seeing them again.
    gui_->input = FrameInput{std::move(presses), {}};
    kit_.frame([&] {
      app_->update(*gui_);
      if (ImGuiWindow* main = ImGui::FindWindowByName("##main")) ImGui::BringWindowToDisplayFront(main);
    });
    gui_->input = FrameInput{};
  }
  // The frame with the key is followed by three without: a scroll asked for in one frame shows in
  // a later one, and the window around the listing may have to scroll too.
  void press(Key k) {
    frame({{k, Mods{}}});
    for (int i = 0; i < 3; ++i) frame();
  }
  Tab& left() { return app_->active_tab(PaneSide::Left); }
  // The rectangle the last frame reported for an entry, matched by path; nothing when that frame
  // gave it no drop zone. The index must be below the number of entries.
  std::optional<DropRect> drawn_row(size_t index) {
    for (const DropZone& z : app_->drop_targets[0])
      if (path_equal(z.folder, left().entries[index].path)) return z.rect;
    return std::nullopt;
  }
  // Empty when the row of `index` is wholly in view, else what is wrong.
  std::string row_not_in_view(size_t index) {
    auto rect = drawn_row(index);
    if (!rect) return "the row is not drawn";
    auto view = left_rows_view();
    if (!view) return "no listing drawn";
    // Only the vertical edges count, with half a pixel for rounding: in a view of 100..400 a row
    // at 380..400.4 passes and one at 380..401 does not.
    if (rect->min_y < view->Min.y - 0.5f || rect->max_y > view->Max.y + 0.5f)
      return fmt::format("row {}..{} outside the view {}..{}", rect->min_y, rect->max_y, view->Min.y, view->Max.y);
    return {};
  }

  // Members are destroyed from the last up: the worker's ends go first, then the app, and the
  // folders under home_ outlive both.
  qmtest::IsolatedHome home_;
  qmtest::KitContext kit_;
  std::shared_ptr<GuiContext> gui_ = std::make_shared<GuiContext>(0);
  CreationContext cc_;
  std::unique_ptr<AppState> app_;
  std::optional<quillops::WorkerEnds> worker_;
};

TEST_P(PaneRowsInView, EndHomeAndPagesKeepTheCursorRowInView) {
  SCOPED_TRACE(rows_case_name(GetParam()));
  ASSERT_EQ(app_->active_side, PaneSide::Left);
  // The listing holds one entry more than the folders made: 35 folders give 36 entries, the last
  // at index 35.
  ASSERT_EQ(left().entries.size(), size_t(GetParam().entries) + 1);
  press(Key::End);
  ASSERT_EQ(left().cursor, left().entries.size() - 1);
  EXPECT_EQ(row_not_in_view(left().cursor), "") << "End";
  press(Key::Up);
  EXPECT_EQ(row_not_in_view(left().cursor), "") << "Up from the end";
  press(Key::Home);
  EXPECT_EQ(row_not_in_view(left().cursor), "") << "Home";
  // The checks follow the cursor wherever a page lands, so they hold for any page size.
  for (int i = 0; i < 4; ++i) {
    press(Key::PageDown);
    EXPECT_EQ(row_not_in_view(left().cursor), "") << "Page Down " << i;
  }
  press(Key::PageUp);
  EXPECT_EQ(row_not_in_view(left().cursor), "") << "Page Up";
  for (int i = 0; i < 3; ++i) {
    press(Key::Down);
    EXPECT_EQ(row_not_in_view(left().cursor), "") << "Down " << i;
  }
}

TEST_P(PaneRowsInView, TheWheelReachesTheLastRow) {
  SCOPED_TRACE(rows_case_name(GetParam()));
  auto view = left_rows_view();
  ASSERT_TRUE(view);
  kit_.move_mouse(view->GetCenter());
  // ImGui clears the wheel at the end of a frame, so it is set again before each one. The limit of
  // 400 ends the loop if the last row never appears.
  for (int i = 0; i < 400 && !drawn_row(left().entries.size() - 1); ++i) {
    ImGui::GetIO().MouseWheel = -5;
    frame();
  }
  // The last row counts as drawn when only part of it shows; these turns carry the listing to its
  // very end, and the frame after them lets the last scroll take effect.
  for (int i = 0; i < 5; ++i) {
    ImGui::GetIO().MouseWheel = -5;
    frame();
  }
  frame();
  EXPECT_EQ(row_not_in_view(left().entries.size() - 1), "");
}

// At 760 x 480 and 200 % the transfers bar lies below the panes in the
// scrolling middle: a question that comes is brought into view, once.
class QuestionInView : public PaneRowsInView {};

TEST_P(QuestionInView, AJobsQuestionIsScrolledToWhenItComes) {
  // ImGui names a child window "parent/name_id", so the name is looked up between "/" and "_".
  // Parents come before their children in the window list, so the first match is the outermost.
  auto window = [](std::string_view name) -> ImGuiWindow* {
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::string_view(w->Name).find("/" + std::string(name) + "_") != std::string_view::npos) return w;
    return nullptr;
  };
  auto bar_in_view = [&] {
    ImGuiWindow* body = window("##body");
    ImGuiWindow* bar = window("ops_bar");
    return body && bar && bar->Pos.y >= body->InnerClipRect.Min.y - 0.5f &&
           bar->Pos.y + bar->Size.y <= body->InnerClipRect.Max.y + 0.5f;
  };
  // Runs the app's logic before each drawing, which frame() alone leaves out.
  auto frames = [&] {
    for (int i = 0; i < 4; ++i) {
      app_->logic(*gui_);
      frame();
    }
  };
  frames();
  // If the middle did not scroll, the bar could not start out of view and the rest would prove
  // nothing.
  ASSERT_TRUE(window("##body") && window("##body")->ScrollMax.y > 0) << "the middle does not scroll here";
  EXPECT_FALSE(bar_in_view()) << "the bar was in view before any question";
  worker_->progress.send(quillops::progress::Started{1, 100});
  worker_->progress.send(quillops::progress::Conflict{root() / "right" / "d00001"});
  frames();
  ASSERT_TRUE(app_->operations.operations.front().pending_conflict);
  EXPECT_TRUE(bar_in_view()) << "the question stayed out of view";
  // Scrolled away by the user, the middle stays where it was put.
  ImGui::SetScrollY(window("##body"), 0);
  // The question is still unanswered here, so these frames show that it does not pull the view
  // back a second time.
  frames();
  EXPECT_FALSE(bar_in_view());
}

// The case needs the transfers bar, because the test sends through worker_, which is filled only
// then. Tests of the base fixture do not run for this suite.
INSTANTIATE_TEST_SUITE_P(Short, QuestionInView, testing::Values(RowsCase{80, 2.0f, {760, 480}, true, ViewMode::List}));

const RowsCase kRowsCases[] = {
    {35, 1.0f, {1280, 800}, false, ViewMode::List},   {35, 1.0f, {1280, 800}, true, ViewMode::List},
    {80, 1.0f, {900, 700}, false, ViewMode::List},    {80, 1.5f, {1280, 800}, true, ViewMode::List},
    {80, 1.5f, {760, 480}, false, ViewMode::List},    {300, 1.5f, {1600, 1000}, true, ViewMode::List},
    {80, 2.0f, {1280, 800}, false, ViewMode::List},   {80, 1.0f, {1280, 800}, true, ViewMode::Icons},
    {80, 1.5f, {1280, 800}, true, ViewMode::Icons},   {80, 1.0f, {900, 700}, false, ViewMode::LargeIcons},
    {80, 1.5f, {1280, 800}, true, ViewMode::LargeIcons},
    // Too short for the panes: the part that holds them scrolls to the cursor.
    {80, 2.0f, {760, 480}, false, ViewMode::List},    {80, 2.0f, {760, 480}, true, ViewMode::List},
    {80, 2.0f, {760, 480}, true, ViewMode::Icons},
};

// Test names allow only letters, digits and underscores, so a case is named by its index and the
// trace gives its details. A case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Sizes, PaneRowsInView, testing::ValuesIn(kRowsCases),
                         [](const testing::TestParamInfo<RowsCase>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace quillmoor

// Whole flows through AppState::update headless: real key presses, the real
// dialog and transfers bar, real files and real workers.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <thread>

#include "app/app_state/app_state.h"
#include "languages.h"
#include "kit_headless.h"
#include "text/lang.h"
#include "tab_entries.h"
#include "temp_dir.h"
#include "transfers_test_support.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;
using qmtest::index_of;
constexpr int kEnter = 13, kA = 16;

class AppStateFlow : public testing::Test {
 protected:
  qmtest::ScopedLanguages languages_{Lang::En};
  void SetUp() override {
    for (const char* name : {"left", "right"}) fs::create_directories(root() / name);
    qmtest::write_file(root() / "left/banana.txt", "new banana");
    gui_->shut_down();  // no SDL here: repaint requests are only recorded
    cc_.ctx = gui_;
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
    ImGui::GetIO().KeyMap[ImGuiKey_A] = kA;
    AppConfig config = default_config();
    config.left_path = root() / "left";
    config.right_path = root() / "right";
    config.hide_about_on_startup = true;
    config.lang = Lang::En;
    app_ = std::make_unique<AppState>(cc_, config, std::nullopt, std::nullopt);
    app_->dir_watcher.reset();
  }
  void TearDown() override {
    app_->shown_controls = nullptr;
    // Let a worker still waiting for an answer stop before the queue goes.
    std::vector<uint64_t> open;
    for (const auto& op : app_->operations.operations)
      if (!op.finished) open.push_back(op.id);
    for (uint64_t id : open) cancel_operation(app_->operations, id);
  }
  fs::path root() const { return home_.root() / "data"; }

  void frame(std::vector<PressedKey> presses = {}) {
    gui_->input = FrameInput{std::move(presses), {}};
    kit_.frame([&] { draw_app(); });
    gui_->input = FrameInput{};
  }
  // The kit's own full-screen window would sit over the main window (which
  // never comes to the front on focus) and take the clicks.
  void draw_app() {
    app_->update(*gui_);
    if (ImGuiWindow* main = ImGui::FindWindowByName("##main")) ImGui::BringWindowToDisplayFront(main);
  }
  // Runs logic and frames until `done` holds (a few seconds at most).
  template <class Done>
  bool run_until(Done done) {
    for (int i = 0; i < 600; ++i) {
      if (done()) return true;
      app_->logic(*gui_);
      gui_->take_due_repaint();
      frame();
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }

  qmtest::IsolatedHome home_;
  qmtest::KitContext kit_;
  std::shared_ptr<GuiContext> gui_ = std::make_shared<GuiContext>(0);
  CreationContext cc_;
  std::unique_ptr<AppState> app_;
};

TEST_F(AppStateFlow, F7TypeANameAndCreateMakesTheFolderAndItsJournalEntry) {
  frame({{Key::F7, Mods{}}});
  ASSERT_TRUE(app_->dialog);
  ASSERT_TRUE(std::holds_alternative<dialog::NewFolder>(*app_->dialog));
  for (int i = 0; i < 3; ++i) frame();  // the name field takes the focus
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = io.KeysDown[kA] = true;  // Ctrl+A, then the typed name replaces the proposed one
  frame();
  io.KeyCtrl = io.KeysDown[kA] = false;
  io.AddInputCharactersUTF8("reports");
  frame();
  auto* typing = std::get_if<dialog::NewFolder>(&*app_->dialog);
  ASSERT_NE(typing, nullptr);
  EXPECT_EQ(typing->name, "reports");
  io.KeysDown[kEnter] = true;
  frame();
  io.KeysDown[kEnter] = false;
  frame();
  EXPECT_FALSE(app_->dialog);
  EXPECT_TRUE(fs::is_directory(root() / "left/reports"));
  ASSERT_EQ(app_->journal.entries.size(), 1u);
  const Tab& left = app_->active_tab(PaneSide::Left);
  EXPECT_EQ(left.entries[left.cursor].name, "reports");
}

TEST_F(AppStateFlow, F5OntoAnExistingFileShowsTheBarAndSkipAnswersTheWorker) {
  qmtest::write_file(root() / "right/banana.txt", "old banana");
  Tab& left = app_->active_tab(PaneSide::Left);
  left.cursor = index_of(left, "banana.txt");
  frame({{Key::F5, Mods{}}});
  ASSERT_EQ(app_->operations.operations.size(), 1u);
  const uint64_t id = app_->operations.operations[0].id;
  ASSERT_TRUE(run_until([&] { return app_->operations.operations[0].pending_conflict.has_value(); }));

  ShownControls shown;
  app_->shown_controls = &shown;
  frame();
  const ShownControl* skip = qmtest::find_control(shown, id, "Skip");
  ASSERT_NE(skip, nullptr) << "the transfers bar shows no Skip for the conflict";
  app_->shown_controls = nullptr;
  kit_.click(qmtest::centre(skip->min, skip->max), [&] {
    draw_app();
    return false;
  });
  EXPECT_FALSE(app_->operations.operations[0].pending_conflict);
  ASSERT_TRUE(run_until([&] { return !app_->journal.entries.empty() || app_->operations.operations.empty() ||
                                     app_->operations.operations[0].finished; }));
  EXPECT_EQ(qmtest::read_file(root() / "right/banana.txt"), "old banana");  // skipped, not replaced
  EXPECT_EQ(qmtest::read_file(root() / "left/banana.txt"), "new banana");
}

}  // namespace
}  // namespace quillmoor

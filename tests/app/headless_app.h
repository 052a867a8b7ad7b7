// The whole application headless over two folders ("left", "right") of a
// private home, in English, without the About dialog or the folder watcher.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state/app_state.h"
#include "global_state.h"
#include "kit_headless.h"
#include "languages.h"
#include "temp_dir.h"

namespace qmtest {

class HeadlessAppTest : public ::testing::Test {
 protected:
  std::filesystem::path root() const { return home_.root() / "data"; }
  // Builds the application once the test has put its files in place.
  void start_app() {
    gui_->shut_down();
    cc_.ctx = gui_;
    quillmoor::AppConfig config = quillmoor::default_config();
    config.left_path = root() / "left";
    config.right_path = root() / "right";
    config.hide_about_on_startup = true;
    config.lang = quillmoor::Lang::En;
    app_ = std::make_unique<quillmoor::AppState>(cc_, config, std::nullopt, std::nullopt);
    app_->dir_watcher.reset();
  }

  // The programs the test put in root()/bin are found before the system's.
  void test_programs_first() {
    path_.emplace("PATH", (root() / "bin").string() + ":/usr/bin:/bin");
  }
  // The cursor on the left pane's entry `name`, nothing selected.
  void cursor_on(std::string_view name) {
    quillmoor::Tab& tab = app_->active_tab(quillmoor::PaneSide::Left);
    for (size_t i = 0; i < tab.entries.size(); ++i)
      if (tab.entries[i].name == name) tab.cursor = i;
    ASSERT_EQ(tab.entries[tab.cursor].name, name);
    tab.selection.clear();
  }

  ScopedLanguages languages_{quillmoor::Lang::En};
  std::optional<ScopedEnv> path_;
  IsolatedHome home_;
  KitContext kit_;
  std::shared_ptr<quillmoor::GuiContext> gui_ = std::make_shared<quillmoor::GuiContext>(0);
  quillmoor::CreationContext cc_;
  std::unique_ptr<quillmoor::AppState> app_;
};

}  // namespace qmtest

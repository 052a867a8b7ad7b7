// The application object: owns what the window shows and is driven by the
// GUI framework every frame.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/gui_runner.h"
#include "app_image.h"
#include "app_main.h"
#include "config.h"

namespace quillmoor {

class AppState : public GuiApp {
 public:
  // AppState::new
  AppState(CreationContext& cc, AppConfig config, std::optional<fs::path> start_path,
           std::optional<fs::path> view_file);

  void logic(GuiContext& ctx) override;
  void update(GuiContext& ctx) override;
  // Stores the panes' folders, saves the configuration, logs the normal stop.
  void on_exit() override;

  void set_status(std::string text);

  AppConfig config;
  std::shared_ptr<GuiContext> ctx;
  PaneSide active_side = PaneSide::Left;
  // The folder each pane shows, indexed by PaneSide, until the panes land.
  std::array<fs::path, 2> pane_folders;
  std::optional<fs::path> pending_view_file;
  std::shared_ptr<const RgbaImage> app_image;
  std::optional<uint64_t> main_window_handle;
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> status;
};

// The factory the framework calls once the window exists.
std::unique_ptr<GuiApp> create_app(CreationContext& cc, StartArgs start);

}  // namespace quillmoor

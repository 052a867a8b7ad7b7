// The entry point: everything that must exist before the first window opens,
// in a fixed order, then the GUI framework's run.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "shell/app_image.h"
#include "config/config.h"

namespace quillmoor {

namespace fs = std::filesystem;

inline constexpr const char* kProductName = "Quillmoor";
inline constexpr float kMinWindowWidth = 760.0f;
inline constexpr float kMinWindowHeight = 480.0f;

struct WindowOptions {
  std::string title = kProductName;
  float width = 1440.0f;  // inner size, logical units
  float height = 880.0f;
  float min_width = kMinWindowWidth;
  float min_height = kMinWindowHeight;
  bool resizable = true;
  bool decorated = true;
  std::optional<AppImage> icon;
  // The interface's font size and zoom, so that the fonts of the first frame
  // are baked while the window opens; none: the first frame bakes them.
  struct Fonts {
    float font_size = 15.0f;
    float scale = 1.0f;
  };
  std::optional<Fonts> first_fonts;
};

// What the application factory receives.
struct StartArgs {
  AppConfig config;
  std::optional<fs::path> start_path;
  std::optional<fs::path> view_file;
};

// Runs the GUI framework until its window closes: app name, window options
// and the start arguments for the application factory.
using GuiRun = std::function<std::expected<void, std::string>(const std::string&, WindowOptions, StartArgs)>;

// "Quillmoor v0.46.2"
std::string version_text();

// The first argument other than "--view" whose metadata can be read (links
// count by their target).
std::optional<fs::path> find_path_argument(std::span<const std::string> args);
// The argument after the first "--view", when it names an existing regular file.
std::optional<fs::path> find_view_file(std::span<const std::string> args);
// Inner size from window_size, never below the minimum.
WindowOptions main_window_options(const AppConfig& config, std::optional<AppImage> icon);

// `args` are the command-line arguments after the program name.
std::expected<void, std::string> app_main(std::span<const std::string> args, const GuiRun& run);

}  // namespace quillmoor

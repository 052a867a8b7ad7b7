// The persisted settings: one JSON file holding AppConfig and its records.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config_records.h"
#include "text/lang.h"

namespace quillmoor {

namespace fs = std::filesystem;

struct AppConfig {
  Theme theme = Theme::Dark;
  std::vector<fs::path> favorites;
  fs::path left_path;
  fs::path right_path;
  bool show_hidden = false;
  std::array<float, 2> window_size{1440.0f, 880.0f};
  float font_size = 15.0f;
  std::vector<RemoteFavorite> remote_favorites;
  ViewMode view_mode = ViewMode::List;
  bool verify_after_copy = false;
  std::vector<std::optional<TabSession>> sessions;
  std::optional<size_t> active_session;
  Lang lang = Lang::Fr;
  bool hide_about_on_startup = false;
  float scale = 1.0f;
  bool operator==(const AppConfig&) const = default;
};

// The values of the numeric settings the program can work with, both ends
// accepted. Fonts much smaller break the interface framework, much larger ones
// do not fit the font atlas; the zoom is applied within 0.5 to 2.0 anyway.
struct ConfigRange {
  float lowest;
  float highest;
};
inline constexpr ConfigRange kFontSizeRange{6.0f, 40.0f};
inline constexpr ConfigRange kScaleRange{0.1f, 10.0f};
inline constexpr ConfigRange kWindowSideRange{1.0f, 16384.0f};
// A settings file larger than this, or holding a longer text, is unreadable.
inline constexpr uint64_t kConfigMaxBytes = 4u << 20;
inline constexpr size_t kConfigMaxTextBytes = 64u << 10;

AppConfig default_config();
// Never fails: an unreadable file yields default_config() (and is kept aside).
AppConfig load_config();
// Writes the whole file atomically; the error text when it could not.
std::expected<void, std::string> save_config(const AppConfig& config);

// Parsing and writing without touching the disk.
std::expected<AppConfig, std::string> parse_config(std::string_view bytes);
std::expected<std::string, std::string> serialize_config(const AppConfig& config);

fs::path config_path();
fs::path known_hosts_path();
fs::path home_folder();

}  // namespace quillmoor

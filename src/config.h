// The persisted settings: one JSON file holding AppConfig and its records.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

namespace fs = std::filesystem;

// The numbers of these enums index the name tables in config.cpp, both when reading and when
// writing, so a new or moved value needs the same change there.
enum class Theme : uint8_t { Dark = 0, Light = 1 };
enum class Lang : uint8_t { Fr = 0, En = 1 };
enum class ViewMode : uint8_t { List = 0, Icons = 1, LargeIcons = 2 };
enum class SortColumn : uint8_t { Name = 0, Extension = 1, Size = 2, Modified = 3 };
enum class SortOrder : uint8_t { Asc = 0, Desc = 1 };
enum class PaneSide : uint8_t { Left = 0, Right = 1 };
enum class RemoteProtocol : uint8_t { Ftp = 0, Sftp = 1, WebDav = 2 };

struct RemoteFavorite {
  std::string label;
  RemoteProtocol protocol = RemoteProtocol::Ftp;
  std::string host;
  uint16_t port = 0;
  std::string username;
  std::string root_path;
  bool insecure_http = false;
  // Written as null when absent; on reading, null and a missing key both leave it empty.
  std::optional<std::string> password_protected;
  bool operator==(const RemoteFavorite&) const = default;
};

struct TabSnapshot {
  fs::path path;
  SortColumn sort_column = SortColumn::Name;
  SortOrder sort_order = SortOrder::Asc;
  bool pinned = false;
  bool operator==(const TabSnapshot&) const = default;
};

struct PaneSnapshot {
  std::vector<TabSnapshot> tabs;
  size_t active = 0;
  bool operator==(const PaneSnapshot&) const = default;
};

struct TabSession {
  std::string name;
  PaneSnapshot left;
  PaneSnapshot right;
  PaneSide active_side = PaneSide::Left;
  ViewMode view_mode = ViewMode::List;
  std::string saved_at;
  bool operator==(const TabSession&) const = default;
};

// Reading and writing both pad or cut the session list to this length: a file with two sessions
// loads as those two followed by seven empty slots.
inline constexpr size_t kSessionSlots = 9;

// The initial values here are what a key missing from the file keeps, except for the two paths,
// which parse_config first sets to the home folder.
struct AppConfig {
  Theme theme = Theme::Dark;
  // Stays empty when the key is missing from a file, whereas default_config() puts the home folder
  // in it.
  std::vector<fs::path> favorites;
  fs::path left_path;
  fs::path right_path;
  bool show_hidden = false;
  std::array<float, 2> window_size{1440.0f, 880.0f};
  float font_size = 15.0f;
  std::vector<RemoteFavorite> remote_favorites;
  ViewMode view_mode = ViewMode::List;
  bool verify_after_copy = false;
  // An empty slot is written as null, so the sessions after it keep their positions.
  std::vector<std::optional<TabSession>> sessions;
  std::optional<size_t> active_session;
  Lang lang = Lang::Fr;
  bool hide_about_on_startup = false;
  float scale = 1.0f;
  bool operator==(const AppConfig&) const = default;
};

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

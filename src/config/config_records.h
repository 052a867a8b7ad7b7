// The records the settings file holds besides AppConfig itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config_enums.h"

namespace quillmoor {

namespace fs = std::filesystem;

struct RemoteFavorite {
  // Both builders in the connection form code set this to "username@host"; it plays no part when a
  // saved favourite is looked up for replacement.
  std::string label;
  RemoteProtocol protocol = RemoteProtocol::Ftp;
  std::string host;
  uint16_t port = 0;
  std::string username;
  std::string root_path;
  bool insecure_http = false;
  // Holds what protect_secret returned, not the password as typed; empty when no password was to
  // be saved.
  std::optional<std::string> password_protected;
  // Compares every field, so two records for the same server differ when only their label or
  // protected password differs.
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

inline constexpr size_t kSessionSlots = 9;

}  // namespace quillmoor

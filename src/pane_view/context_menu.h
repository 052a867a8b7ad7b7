// The items of an entry's context menu: which actions suit the entry and its
// tab, in menu order. Drawing is the pane view's; choosing is the caller's.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

enum class PaneAction : uint8_t {
  Open = 0,
  Edit = 1,
  Rename = 2,
  Delete = 3,
  Properties = 4,
  ToggleFavorite = 5,
  ExtractHere = 6,
  ExtractTo = 7,
  CompressVideo = 8,
  ConvertResize = 9,
  None = 255,
};

struct MenuItem {
  bool separator_before = false;
  std::string_view icon;  // Lucide name
  std::string label;      // interface language of the moment
  std::optional<std::string> shortcut;
  PaneAction action = PaneAction::None;
};

// `extension` is the entry's (lower case, empty for folders).
std::vector<MenuItem> entry_menu_items(std::string_view extension, bool is_dir, bool is_favorite, bool is_remote,
                                       bool in_archive);

enum class SessionSlotChoice : uint8_t { Rename, Delete };
struct SessionSlotItem {
  std::string_view icon;
  std::string label;
  SessionSlotChoice choice;
};
std::vector<SessionSlotItem> session_slot_menu_items();

}  // namespace quillmoor

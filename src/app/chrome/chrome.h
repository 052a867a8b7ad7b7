// The window chrome around the panes: top toolbar, session bar, function-key
// bar and sidebar. Each draws from the application object and returns what
// the user clicked; the application carries it out right after the panel
// (app/app_state/chrome_apply.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/kit/theme.h"
#include "pictures/lucide.h"
#include "app/kit/transfers_controls.h"
#include "app/kit/transfers_controls.h"
#include "app/kit/zoom.h"
#include "config/config.h"
#include "panes/drives.h"
#include "panes/tab.h"

namespace quillmoor {

// What the chrome reads of the application in a frame.
struct ChromeView {
  const AppConfig& config;
  const Tab& active_tab;
  const std::vector<DriveInfo>& drives;
  bool sidebar_visible = true;
  bool session_slot_active = false;  // the "Save layout" button
  const std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>>& status;
  std::chrono::steady_clock::time_point now;
  const RgbaImage* program_picture = nullptr;  // the toolbar's program icon
};

struct ToolbarActions {
  bool toggle_theme = false;
  bool toggle_language = false;
  bool toggle_sidebar = false;
  std::optional<ViewMode> view_mode;
  bool toggle_hidden = false;
  bool toggle_verify = false;
  bool open_palette = false;  // the search-or-command box: empty query, first row
  bool show_help = false;     // the keyboard-shortcuts dialog replaces any dialog
  bool open_compare = false;  // the compare window for the two panes' folders
};
// `shown` (tests): where each control was drawn, "more:<id>" for folded ones.
ToolbarActions top_toolbar(const ChromeView& app, const ThemePalette& p, ShownControls* shown = nullptr);

struct SessionBarActions {
  std::optional<size_t> restore;
  std::optional<size_t> rename;
  std::optional<size_t> remove;  // "delete"
  bool new_session = false;
  bool save_layout = false;
};
SessionBarActions session_tabs_bar(const ChromeView& app, const ThemePalette& p, ShownControls* shown = nullptr);

// Legend, status text (3 s), summary, drive space, version, zoom control.
ZoomAction function_key_bar(const ChromeView& app, const ThemePalette& p);

// What the sidebar reports for one frame: nothing or one action, the last
// one written winning.
namespace sidebar {
struct Navigate {
  std::filesystem::path path;  // a local favourite or a drive's root
};
struct RemoveFavorite {
  size_t index;  // into `favorites`
};
struct AnalyzeDiskUsage {
  std::filesystem::path root;
};
struct ConnectRemoteFavorite {
  size_t index;  // into `remote_favorites`: connect at once with the saved fields
};
struct RemoveRemoteFavorite {
  size_t index;
};
}  // namespace sidebar
using SidebarAction = std::optional<std::variant<sidebar::Navigate, sidebar::RemoveFavorite, sidebar::AnalyzeDiskUsage,
                                                 sidebar::ConnectRemoteFavorite, sidebar::RemoveRemoteFavorite>>;
SidebarAction sidebar_panel(const ChromeView& app, const ThemePalette& p);

// Pure pieces, tested without a window.
struct ListingSummary {
  size_t items = 0;      // N: entries other than ".."
  size_t selected = 0;   // k
  uint64_t selected_size = 0;
  uint64_t total_size = 0;  // files only
};
ListingSummary listing_summary(const Tab& tab);
std::string summary_text(const ListingSummary& s);
// The drive holding `folder`: longest root that is a component prefix; the
// later one wins a tie.
const DriveInfo* drive_of(const std::vector<DriveInfo>& drives, const std::filesystem::path& folder);
// Shown for 3 seconds; a time in the future counts as just set.
bool status_visible(std::chrono::steady_clock::time_point set_at, std::chrono::steady_clock::time_point now);
// The sidebar label of a drive or folder: its last name, "/" for the root.
std::string place_label(const std::filesystem::path& folder);
// Highlighted when the shown folder is that place itself.
bool place_is_current(const std::filesystem::path& place, const std::filesystem::path& shown);
// 1 - free / total, 0 for a drive of unknown size.
double drive_used_fraction(const DriveInfo& d);
// The drive's label, two spaces and its mount point.
std::string drive_row_label(const DriveInfo& d);
// "SFTP - user@host:22".
std::string remote_favorite_tooltip(const RemoteFavorite& f);

}  // namespace quillmoor

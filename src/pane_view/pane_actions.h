// What the user did in one pane side during a frame (PaneViewReport, filled
// by the pane view while it draws) and how it changes the pane model
// (apply_pane_view_report). Actions of other subsystems come back as
// PaneRequests for the application to carry out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/config_enums.h"
#include "pane_view/context_menu.h"
#include "pane_view/drop_targets.h"
#include "panes/folder_size.h"
#include "panes/pane.h"

namespace quillmoor {

namespace fs = std::filesystem;

enum class ToolbarButton : uint8_t {
  Back,
  Forward,
  Up,
  Refresh,
  NewFolder,
  NewFile,
  Rename,
  Delete,
  CopyToOther,
  MoveToOther,
  Compress,
  Connect,
};

struct TabStripReport {
  std::optional<size_t> tab_to_activate;
  std::optional<size_t> pin_toggle;
  std::optional<size_t> tab_to_close;
  bool new_tab = false;
  bool side_clicked = false;
};

// Every index is an entry index of the active tab's `entries`, never a row.
struct ListingReport {
  std::optional<size_t> clicked;
  std::optional<size_t> secondary_clicked;
  std::optional<size_t> double_clicked;
  std::optional<std::pair<size_t, PaneAction>> menu_action;
  std::optional<size_t> drag_started;
};

struct PaneViewReport {
  TabStripReport tabs;
  std::optional<ToolbarButton> toolbar;
  bool path_side_clicked = false;
  std::optional<std::string> typed_path;  // Enter pressed in the path field: the raw text
  std::optional<SortColumn> sort_click;
  ListingReport listing;
  bool ctrl = false;  // modifiers held in this frame
  bool shift = false;
  bool go_up_clicked = false;  // empty-folder placeholder
  bool new_folder_clicked = false;
  bool scroll_to_cursor_shown = false;  // the table was built with the tab's scroll request
  std::vector<DropZone> drop_zones;     // folder rows and tiles drawn this frame
  DropRect pane_rect;                   // the side's whole area
};

// Requests for other subsystems, in the order they arose.
struct OpenEntry { PaneSide side; fs::path path; bool is_dir; };
struct EditFile { PaneSide side; fs::path path; };
struct RenameDialog { fs::path path; std::string proposed_name; PaneSide side; };
struct ConfirmDeleteDialog { std::vector<fs::path> paths; PaneSide side; bool permanent; };
struct PropertiesDialog { std::vector<fs::path> paths; uint64_t files; uint64_t folders; uint64_t total_size; };
struct ExtractJob {  // enqueue_operation(Extract, label, volumes, no undo, start_extract_archive)
  fs::path archive;
  fs::path destination;
  std::vector<std::string> volumes;
  std::string label;
};
struct ExtractToPicker { fs::path archive; fs::path start_folder; std::string title; };  // then extract_job_for
struct CompressVideoJob { fs::path video; };
struct ConvertImagesDialog { std::vector<fs::path> paths; };
struct AskNewFolder {};
struct AskNewFile {};
struct AskRename {};
struct AskDelete {};
struct CopyOrMoveToOtherPane { bool is_move; };
struct CompressSelectionToZip {};
struct OpenConnectForm { PaneSide side; };
struct ShowError { std::string title; std::string detail; };
struct SetStatus { std::string text; };
struct SaveConfig {};
struct StartDrag { PaneSide side; std::vector<fs::path> paths; };
using PaneRequest =
    std::variant<OpenEntry, EditFile, RenameDialog, ConfirmDeleteDialog, PropertiesDialog, ExtractJob,
                 ExtractToPicker, CompressVideoJob, ConvertImagesDialog, AskNewFolder, AskNewFile, AskRename,
                 AskDelete, CopyOrMoveToOtherPane, CompressSelectionToZip, OpenConnectForm, ShowError, SetStatus,
                 SaveConfig, StartDrag>;

struct PaneOutcome {
  bool make_active = false;  // the side becomes the active side
  std::vector<PaneRequest> requests;
};

// The click and selection rules, then the menu action: secondary click,
// click, double click, menu action, in that order.
void apply_pane_action(Tab& tab, std::vector<fs::path>& favorites, PaneSide side, bool ctrl, bool shift,
                       const ListingReport& listing, PaneOutcome& out);

// Tab strip reports: activate, pin, close (refused for a pinned tab), new tab.
void apply_tab_strip_report(Pane& pane, const TabStripReport& report, bool show_hidden, PaneOutcome& out);

// The sort rule: the current column flips its order, another column sorts
// ascending; the location is listed again.
void apply_sort_click(Tab& tab, SortColumn column, bool show_hidden);

// Enter in the path field: an existing folder (links followed) is opened,
// anything else restores the field and reports "Path not found".
void apply_typed_path(Tab& tab, const std::string& text, bool show_hidden, PaneOutcome& out);

// The whole report of a side's frame, in the fixed order: tab strip, toolbar,
// path row, sort click, listing actions, placeholder, drag start.
void apply_pane_view_report(Pane& pane, PaneSide side, std::vector<fs::path>& favorites, bool show_hidden,
                            const PaneViewReport& report, PaneOutcome& out);

// Sorting by size in a local tab: asks for every folder size and sorts again
// with the sizes known so far, so arriving sizes reorder the listing.
void resort_with_folder_sizes(Tab& tab, FolderSizeCache& sizes, const RepaintRequester& repaint);

// The paths a drag of entry `index` carries: the whole selection when it
// holds the entry, else the entry alone (which becomes the selection).
// Nothing for a remote or archive tab, "..", or an index outside the listing.
std::optional<std::vector<fs::path>> begin_drag(Tab& tab, size_t index);

// Volume keys of the paths, in order, paths without one left out.
std::vector<std::string> collect_volume_prefixes(const std::vector<fs::path>& paths);

// "Extract here": the first of parent/base, parent/base (2), ... where nothing exists.
std::optional<fs::path> extract_here_destination(const fs::path& archive);
ExtractJob extract_job_for(const fs::path& archive, const fs::path& destination);

}  // namespace quillmoor

// The pieces of a pane side, drawn by pane_side_view in this order.
#pragma once
#include <string>
#include <vector>

#include "app/pane_view/pane_view.h"
#include "app/chrome/quick_preview.h"

namespace quillmoor {

// A row of the details table, in points, before its cell padding.
inline constexpr float kListRowHeight = 20;

// The rows shown, in display order: the filtered indices, or every entry
// when no filter is typed (no per-frame list of a huge folder then).
struct VisibleRows {
  const std::vector<size_t>* list = nullptr;
  size_t count = 0;
  size_t at(size_t r) const { return list ? (*list)[r] : r; }
};

void tab_strip_row(const PaneViewInput& in, TabStripReport& out);
void path_toolbar_row(const PaneViewInput& in, std::optional<ToolbarButton>& out);
void path_field_row(const PaneViewInput& in, PaneViewReport& out);
void pane_filter_box(const Tab& tab, size_t shown, size_t total, const ThemePalette& p);
void details_table(const PaneViewInput& in, PaneViewCaches& caches, VisibleRows visible,
                   PaneViewReport& out);
void icon_grid_view(const PaneViewInput& in, PaneViewCaches& caches, VisibleRows visible,
                    IconGridMetrics metrics, PaneViewReport& out);
void empty_folder_placeholder(const std::optional<std::string>& error, const ThemePalette& p, bool has_parent,
                              bool in_archive, PaneViewReport& out);

// Shared by the table and the grid.
bool is_favorite(const std::vector<fs::path>& favorites, const fs::path& path);
void entry_context_menu(const ThemePalette& p, size_t index, const FileEntry& e, bool favorite, const Tab& tab,
                        ListingReport& out);
// Whether a hovered entry shows its preview (a file, no menu open), which
// names it whole: its cut name then needs no tooltip of its own.
bool entry_hover_previewed(const FileEntry& e, bool hovered);
// The hover tooltip of a file row or tile.
void entry_hover_tooltip(PaneViewCaches& caches, const FileEntry& e);
Color32 faded(Color32 c, float factor);
// A row's or tile's ID follows its entry, not its place: when the listing
// changes under a held button (the press that opened a folder, a refresh), the
// press does not pass to whatever entry now has that place.
void push_entry_id(const FileEntry& e);
// Called from inside the listing's own window when it scrolls to the cursor
// or under the wheel: the windows around it scroll to show it whole too (a
// main window too short for the panes scrolls the part that holds them).
void show_listing_in_its_parents();

}  // namespace quillmoor

// The disk usage window: progress, the path crumbs, the list of the shown
// folder and its treemap, drawn from DiskUsageWindow.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/kit/theme.h"
#include "app/kit/transfers_controls.h"
#include "disk_usage/disk_usage_state.h"
#include "disk_usage/treemap.h"

namespace quillmoor {

// "Disk usage - " and the root.
std::string disk_usage_title(const DiskUsageWindow& window);

// The status label under the header; empty while there is nothing to say.
std::string disk_usage_status_text(const DiskUsageWindow& window);

// The list's share text of a child: one decimal and "%".
std::string disk_share_text(uint64_t size, uint64_t folder_size);

// The treemap in `area`: the folder's tiles and outlines, hover tooltip,
// and the folder under a press as the navigation wanted.
std::optional<std::vector<size_t>> draw_disk_treemap(const DiskNode& folder, const std::vector<size_t>& stack,
                                                     TreemapRect area, const ThemePalette& p);

// The whole window ("disk_usage_window"), centred in the main window.
void show_disk_usage_window(DiskUsageWindow& window, DiskUsageRequests& requests, const ThemePalette& p,
                            ShownControls* shown = nullptr);

}  // namespace quillmoor

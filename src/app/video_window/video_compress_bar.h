// The compression bar: minimized compression jobs as compact rows along the
// bottom of the main window.
#pragma once

#include <vector>

#include "app/kit/theme.h"
#include "video/video_queue.h"

namespace quillmoor {

// The indices of the minimized jobs, in list order.
std::vector<size_t> minimized_video_jobs(const VideoQueue& q);
// n x 62 + 16, never above 198.4 (logical units); 0 without rows.
float video_bar_height(size_t rows);
// The rows, inside a panel the caller opened with video_bar_height.
void video_jobs_panel(const std::vector<size_t>& minimized, const VideoQueue& q, const ThemePalette& p,
                      VideoJobRequests& requests);

}  // namespace quillmoor

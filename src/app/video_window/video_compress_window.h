// The floating window of one compression job: what the probe found, every
// setting, the output, progress, ffmpeg's log and the buttons. It edits the
// job's settings in place; queue changes go into the request lists.
#pragma once

#include "app/kit/theme.h"
#include "app/kit/transfers_controls.h"
#include "video/video_queue.h"

namespace quillmoor {

// `shown` receives the footer's buttons as drawn (tests).
void video_compress_window(VideoCompressJob& job, const ThemePalette& p, VideoJobRequests& requests,
                           ShownControls* shown = nullptr);
// The settings grid; true when a setting changed this frame.
bool video_compress_settings_body(VideoCompressSettings& settings, const MediaInfo& media, uint64_t id,
                                  const ThemePalette& p, VideoJobRequests& requests);

}  // namespace quillmoor

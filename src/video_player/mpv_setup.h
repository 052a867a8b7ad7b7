// The options that make the video library a decoding and rendering engine
// inside a window the program owns, and the start-up of a new handle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "video_player/libmpv.h"

namespace quillmoor {

using MpvOptionList = std::vector<std::pair<std::string, std::string>>;

// The options in the order they are set; `wid` carries the child window.
MpvOptionList mpv_options(int64_t wid);

// Sets the options, then `extra` (tests: ao=null, hwdec=no...), then the resume
// options when `watch_later` is known (the folder is created), then starts the
// player. Nothing, or the failure text; on failure the handle is destroyed.
std::optional<std::string> setup_libmpv(LibMpv& mpv, int64_t wid, const std::optional<std::filesystem::path>& watch_later,
                                        const MpvOptionList& extra = {});

}  // namespace quillmoor

// The video player's keys, read from one frame's key presses.
#pragma once

#include <span>

#include "viewers/viewer_keys.h"

namespace quillmoor {

// All flags start false. Opposites can be true together, as when Left and Right arrive in one
// frame.
struct VideoKeys {
  bool toggle_pause = false, forward_5 = false, back_5 = false, forward_60 = false, back_60 = false;
  bool volume_up = false, volume_down = false, toggle_mute = false, fullscreen = false, escape = false;
  bool next_video = false, previous_video = false, faster = false, slower = false;
  bool cycle_subtitles = false, cycle_audio = false, frame_step = false, frame_back_step = false;
  bool always_on_top = false;
};

// Keeps nothing between calls: an empty span gives no action at all.
VideoKeys video_player_keys(std::span<const ViewerKeyPress> presses);

}  // namespace quillmoor

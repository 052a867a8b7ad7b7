// The body of a video viewer's window: top bar, the picture area the video
// library's child window is placed over, the seek bar and the controls.
#pragma once

#include <optional>

#include "app/viewer_window/viewer_host.h"
#include "video_player/video_player.h"

namespace quillmoor {

std::optional<ViewerAction> show_video_player_window(VideoPlayer& player, const ViewerBodyInputs& in,
                                                     const VideoLibrarySource& source = {});

// The video player's body for the host; `source` says where the library is.
ViewerBody video_player_body(VideoLibrarySource source = {});

}  // namespace quillmoor

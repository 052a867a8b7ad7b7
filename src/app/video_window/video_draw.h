// Drawing pieces the compression windows and the compression bar share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/kit/draw_text.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "video/video_queue.h"

namespace quillmoor::video_draw {

using kit_draw::icon;
using kit_draw::text;
// A rounded chip (radius 9, margins 7 x 1) holding a muted caption.
void chip(const ThemePalette& p, std::string_view caption);
// A frameless icon button, at least `min_side` square; `tooltip` may be empty.
bool icon_button_at(const ThemePalette& p, std::string_view icon_name, float icon_size, float min_side,
                    std::string_view id, std::string_view tooltip);
void spinner(const ThemePalette& p, float radius);
// The thin accent bar of a running encode.
void progress_bar(const ThemePalette& p, float fraction, float width, float height);
// "1.2x - 30 fps - 812kbits/s" under the bar.
std::string progress_caption(const VideoCompressJob& job);

}  // namespace quillmoor::video_draw

// The title a window manager shows for a top-level window.
#pragma once

#include <string_view>

#include "platform/native_window.h"

namespace quillmoor::platform {

// Names the window by its UTF-8 title: WM_NAME as Latin-1 text when every
// character fits, as UTF-8 otherwise, and _NET_WM_NAME as UTF-8. SDL goes
// through the C locale, which reads UTF-8 bytes as Latin-1 ("—" shows "â").
void set_window_title(const NativeWindow& window, std::string_view utf8_title);

}  // namespace quillmoor::platform

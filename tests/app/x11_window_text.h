// Reading a window's title back from the X server, as a window manager does.
#pragma once

#include <cstdint>
#include <string>

namespace qmtest {

// A text property of a window in UTF-8: STRING is Latin-1, UTF8_STRING is
// taken as it is; any other type comes back as its name in parentheses.
std::string window_text(uint64_t window, const char* property);

// Whether the X server shows the window (mapped and viewable).
bool window_viewable(uint64_t window);

}  // namespace qmtest

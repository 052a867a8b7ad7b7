// What each command looks like wherever it is offered (keys, palette,
// toolbars, legend, help): its icon. Written once here.
#pragma once

#include <string_view>

#include "chrome/shortcut_table.h"

namespace quillmoor {

// Lucide name; empty for a command nothing shows with an icon.
std::string_view command_icon(Command command);

}  // namespace quillmoor

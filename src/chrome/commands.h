// What each command needs and looks like wherever it is offered (keys,
// palette, toolbars, legend, help): its icon and whether the part of the
// program it belongs to is in this build. Written once here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "chrome/shortcut_table.h"

namespace quillmoor {

// Parts of the program a command may belong to that can be missing from a build.
enum class Feature : uint8_t { Editor, Search, Compare, DiskUsage, Connections, Viewers };
bool feature_in_build(Feature feature);

// The part the command belongs to, none for the core.
std::optional<Feature> command_feature(Command command);
// False for a command whose part is missing: nothing offers it.
bool command_available(Command command);
// Lucide name; empty for a command nothing shows with an icon.
std::string_view command_icon(Command command);

}  // namespace quillmoor

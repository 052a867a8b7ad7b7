// Where a viewer's engine library is looked for: beside the executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quillmoor {

// The file `name` in the running executable's folder when it exists there
// as a file (links followed); nothing otherwise.
std::optional<std::filesystem::path> locate_viewer_dlls(std::string_view name);

}  // namespace quillmoor

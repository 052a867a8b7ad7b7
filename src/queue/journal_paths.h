// Path pieces as the journal and undo compare them: component by component,
// a trailing separator never matters, letter case always does.
#pragma once

#include <filesystem>
#include <optional>

#include "entries/paths.h"  // path_parent

namespace quillmoor {

namespace fs = std::filesystem;

fs::path without_trailing_separators(const fs::path& path);
// Empty for a root or a path ending in "." or "..".
fs::path path_file_name(const fs::path& path);
bool same_path(const fs::path& a, const fs::path& b);
// The part of `inner` below `outer` (empty when they are the same path), or
// none when `inner` is not inside `outer`.
std::optional<fs::path> relative_within(const fs::path& inner, const fs::path& outer);

}  // namespace quillmoor

#pragma once

#include <filesystem>

namespace quillops {

// The path without trailing separators and "." components, so that "/a/b/"
// names b itself and never what a link b points to.
std::filesystem::path without_trailing_dots(const std::filesystem::path& path);

}  // namespace quillops

// The previous/next list of a viewer: the files of the shown file's folder
// that the same viewer kind handles, in natural order of their names.
#pragma once

#include <filesystem>
#include <vector>

#include "viewers/viewer_kind.h"

namespace quillmoor {

// Full paths; always holds `path` (appended at the end when the listing
// lacks it). Folders and symbolic links are left out, judged from the
// listing alone; a folder that cannot be listed gives the file alone.
std::vector<std::filesystem::path> list_sibling_files(const std::filesystem::path& path, ViewerKind kind);

}  // namespace quillmoor

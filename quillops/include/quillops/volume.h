// Mount points: what path_volume_prefix (operation.h) is built on.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quillops {

namespace fs = std::filesystem;

struct MountEntry {
  dev_t dev = 0;           // the device its files report in st_dev
  fs::path mount_point;
};

// Entries of a mountinfo text, in its order (later entries sit on top).
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The mount point holding path: the nearest existing ancestor, links
// resolved, matched against the mount table by device. Nothing for a
// relative path.
std::optional<fs::path> mount_point_of(const fs::path& path);

}  // namespace quillops

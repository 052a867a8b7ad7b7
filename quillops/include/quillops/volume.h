// Mount points: what path_volume_prefix (operation.h) is built on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quillops {

namespace fs = std::filesystem;

struct MountEntry {
  dev_t dev = 0;           // the device its files report in st_dev
  fs::path mount_point;
  std::string fs_type;
  std::string root;    // the folder of the file system mounted here
  std::string source;  // "/dev/sda1", "//server/share", "host:/export"
};

// Entries of a mountinfo text, in its order (later entries sit on top).
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// /proc/self/mountinfo parsed; empty when it cannot be read.
std::vector<MountEntry> read_mount_table();

// True for kernel pseudo file systems (proc, sysfs, cgroup, ...), which
// never hold user files.
bool is_pseudo_file_system(std::string_view fs_type);

// The mount point holding `path`, which must be absolute and free of links:
// the longest mounted folder that contains it, "/" when none does.
fs::path mount_point_containing(const fs::path& path, const std::vector<MountEntry>& table);

// The mount point holding path: the nearest existing ancestor, links
// resolved, matched against the mount table by device. Nothing for a
// relative path.
std::optional<fs::path> mount_point_of(const fs::path& path);

}  // namespace quillops

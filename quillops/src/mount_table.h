// The mounted file systems, read from /proc/self/mountinfo.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillops {

struct MountPoint {
  std::filesystem::path dir;
  std::string fs_type;
};

// In mount order; empty when the table cannot be read.
std::vector<MountPoint> read_mount_table();

// True for kernel pseudo file systems (proc, sysfs, cgroup, ...), which
// never hold user files.
bool is_pseudo_file_system(const std::string& fs_type);

// The mount point holding `path`, which must be absolute and free of links:
// the longest mounted folder that contains it, "/" when none does.
std::filesystem::path mount_point_of(const std::filesystem::path& path,
                                     const std::vector<MountPoint>& table);

}  // namespace quillops

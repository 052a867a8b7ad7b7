// Mounted file systems (from a mountinfo file) and the space of a volume.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor::platform {

namespace fs = std::filesystem;

struct MountInfo {
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;      // the folder of the file system mounted here
  fs::path mount_point;  // octal escapes undone
  std::string fs_type;
  std::string source;    // "/dev/sda1", "//server/share", "host:/export"
};

// Reads a file in the format of /proc/self/mountinfo, in its order. Lines
// that do not parse are skipped.
std::expected<std::vector<MountInfo>, std::string> parse_mountinfo(const fs::path& file);

struct VolumeSpace {
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;  // available to this user
};
// statvfs. May block for as long as the file system wants: never call it on
// the interface thread for a network mount.
std::optional<VolumeSpace> volume_space(const fs::path& mount_point);

// From /sys/dev/block: the device or the disk holding it is removable.
bool block_device_removable(unsigned major, unsigned minor);
// The volume name udev publishes under /dev/disk/by-label; none when absent.
std::optional<std::string> block_device_label(unsigned major, unsigned minor);

// A local folder (not followed through a link at the end).
bool is_directory(const fs::path& path);

}  // namespace quillmoor::platform

/*
 * Answers questions about mounted volumes from what the kernel and udev publish. parse_mountinfo
 * turns a mountinfo file into records whose major and minor numbers are the key that
 * block_device_removable and block_device_label take; volume_space takes the mount point instead.
 * Nothing is cached or shared, so the calls can come in any order and each one asks the system
 * afresh.
 */
#include "platform/mounts.h"

#include "quillops/volume.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace quillmoor::platform {

namespace {

// udev writes unsafe bytes of labels as \xNN.
std::string unescape_hex(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The size test comes first so that s[i + 3] is in range. A backslash that starts no complete
    // \xNN is copied as it stands; \x20 gives 2 * 16 + 0 = 32, a space.
    if (s[i] == '\\' && s.size() - i >= 4 && s[i + 1] == 'x' && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0) {
      out += static_cast<char>(hex(s[i + 2]) * 16 + hex(s[i + 3]));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

std::optional<std::string> read_first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

}  // namespace

std::expected<std::vector<MountInfo>, std::string> parse_mountinfo(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::unexpected("cannot read " + file.string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<MountInfo> mounts;
  for (auto& e : quillops::parse_mountinfo(text))
    mounts.push_back({::major(e.dev), ::minor(e.dev), std::move(e.root), std::move(e.mount_point),
                      std::move(e.fs_type), std::move(e.source)});
  return mounts;
}

std::optional<VolumeSpace> volume_space(const fs::path& mount_point) {
  struct statvfs st;
  if (::statvfs(mount_point.c_str(), &st) != 0) return std::nullopt;
  // Block counts are in units of f_frsize; f_bsize stands in when that is zero.
  uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  return VolumeSpace{static_cast<uint64_t>(st.f_blocks) * unit, static_cast<uint64_t>(st.f_bavail) * unit};
}

bool block_device_removable(unsigned major, unsigned minor) {
  fs::path dev = fs::path("/sys/dev/block") / (std::to_string(major) + ":" + std::to_string(minor));
  // A partition has no flag of its own: the disk above it has.
  for (const fs::path& flag : {dev / "removable", dev / ".." / "removable"}) {
    // The first flag file that can be read decides, even when it says 0; the parent is tried only
    // when the device has none.
    if (auto line = read_first_line(flag)) return *line == "1";
  }
  return false;
}

std::optional<std::string> block_device_label(unsigned major, unsigned minor) {
  std::error_code ec;
  fs::directory_iterator it("/dev/disk/by-label", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    struct stat st;
    // stat follows the udev link, so st_rdev is the number of the device itself; a dangling link
    // is skipped.
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
    if (::major(st.st_rdev) == major && ::minor(st.st_rdev) == minor)
      return unescape_hex(it->path().filename().native());
  }
  return std::nullopt;
}

bool is_directory(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace quillmoor::platform

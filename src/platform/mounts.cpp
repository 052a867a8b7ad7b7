#include "platform/mounts.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace quillmoor::platform {

namespace {

std::string unescape_octal(std::string_view s) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && s.size() - i >= 4 && octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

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
    if (s[i] == '\\' && s.size() - i >= 4 && s[i + 1] == 'x' && hex(s[i + 2]) >= 0 && hex(s[i + 3]) >= 0) {
      out += static_cast<char>(hex(s[i + 2]) * 16 + hex(s[i + 3]));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

std::optional<MountInfo> parse_line(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  std::string f;
  while (in >> f) fields.push_back(f);
  // id parent maj:min root mount-point options [optional...] - type source super
  size_t dash = 0;
  for (size_t i = 6; i < fields.size(); ++i) {
    if (fields[i] == "-") {
      dash = i;
      break;
    }
  }
  if (dash == 0 || fields.size() < dash + 3) return std::nullopt;
  MountInfo m;
  unsigned maj = 0, min = 0;
  if (std::sscanf(fields[2].c_str(), "%u:%u", &maj, &min) != 2) return std::nullopt;
  m.major = maj;
  m.minor = min;
  m.root = unescape_octal(fields[3]);
  m.mount_point = unescape_octal(fields[4]);
  m.fs_type = unescape_octal(fields[dash + 1]);
  m.source = unescape_octal(fields[dash + 2]);
  return m;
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
  std::vector<MountInfo> mounts;
  std::string line;
  while (std::getline(in, line)) {
    if (auto m = parse_line(line)) mounts.push_back(std::move(*m));
  }
  return mounts;
}

std::optional<VolumeSpace> volume_space(const fs::path& mount_point) {
  struct statvfs st;
  if (::statvfs(mount_point.c_str(), &st) != 0) return std::nullopt;
  uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  return VolumeSpace{static_cast<uint64_t>(st.f_blocks) * unit, static_cast<uint64_t>(st.f_bavail) * unit};
}

bool block_device_removable(unsigned major, unsigned minor) {
  fs::path dev = fs::path("/sys/dev/block") / (std::to_string(major) + ":" + std::to_string(minor));
  // A partition has no flag of its own: the disk above it has.
  for (const fs::path& flag : {dev / "removable", dev / ".." / "removable"}) {
    if (auto line = read_first_line(flag)) return *line == "1";
  }
  return false;
}

std::optional<std::string> block_device_label(unsigned major, unsigned minor) {
  std::error_code ec;
  fs::directory_iterator it("/dev/disk/by-label", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    struct stat st;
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

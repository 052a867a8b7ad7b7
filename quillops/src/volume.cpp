#include "quillops/volume.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "quillops/operation.h"

namespace quillops {

namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescape_octal(std::string_view s) {
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// True when prefix is path or one of its ancestors, component by component.
bool is_component_prefix(const fs::path& prefix, const fs::path& path) {
  auto p = path.begin();
  for (auto it = prefix.begin(); it != prefix.end(); ++it, ++p) {
    if (it->empty()) continue;  // trailing separator
    if (p == path.end() || *p != *it) return false;
  }
  return true;
}

// Without a mount table: climb while the device stays the same.
fs::path climb_same_device(const fs::path& start, dev_t dev) {
  fs::path here = start;
  while (here.has_relative_path()) {
    fs::path up = here.parent_path();
    struct stat st;
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
    here = up;
  }
  return here;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> entries;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    // id parent major:minor root mount-point options [optional...] - type source super
    std::istringstream in{std::string(line)};
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(std::move(f));
    size_t dash = 0;
    for (size_t i = 6; i < fields.size(); ++i) {
      if (fields[i] == "-") {
        dash = i;
        break;
      }
    }
    if (dash == 0 || fields.size() < dash + 3) continue;
    unsigned major_no = 0, minor_no = 0;
    if (std::sscanf(fields[2].c_str(), "%u:%u", &major_no, &minor_no) != 2) continue;
    entries.push_back({makedev(major_no, minor_no), fs::path(unescape_octal(fields[4])),
                       unescape_octal(fields[dash + 1]), unescape_octal(fields[3]),
                       unescape_octal(fields[dash + 2])});
  }
  return entries;
}

std::vector<MountEntry> read_mount_table() {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_mountinfo(text);
}

bool is_pseudo_file_system(std::string_view fs_type) {
  static constexpr std::array<std::string_view, 20> kPseudo = {
      "proc",     "sysfs",      "cgroup",    "cgroup2", "devpts",   "mqueue",  "debugfs",
      "tracefs",  "securityfs", "pstore",    "bpf",     "configfs", "fusectl", "hugetlbfs",
      "autofs",   "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",  "devtmpfs"};
  return std::find(kPseudo.begin(), kPseudo.end(), fs_type) != kPseudo.end();
}

fs::path mount_point_containing(const fs::path& path, const std::vector<MountEntry>& table) {
  fs::path best = "/";
  long best_len = 0;
  for (const auto& m : table) {
    // Later mounts on the same folder hide earlier ones, so ties go to the later.
    const long len = std::distance(m.mount_point.begin(), m.mount_point.end());
    if (len >= best_len && is_component_prefix(m.mount_point, path)) {
      best = m.mount_point;
      best_len = len;
    }
  }
  return best;
}

std::optional<fs::path> mount_point_of(const fs::path& path) {
  if (path.empty() || !path.is_absolute()) return std::nullopt;
  fs::path here = path.lexically_normal();
  struct stat st;
  while (::stat(here.c_str(), &st) != 0) {
    if (!here.has_relative_path()) return fs::path("/");
    here = here.parent_path();
  }
  if (char* real = ::realpath(here.c_str(), nullptr)) {
    here = real;
    std::free(real);
  }
  const MountEntry* best = nullptr;
  const MountEntry* best_by_name = nullptr;
  auto longer = [](const MountEntry* a, const MountEntry& b) {
    return !a || std::distance(b.mount_point.begin(), b.mount_point.end()) >=
                     std::distance(a->mount_point.begin(), a->mount_point.end());
  };
  const auto table = read_mount_table();
  for (const auto& e : table) {
    if (!is_component_prefix(e.mount_point, here)) continue;
    if (longer(best_by_name, e)) best_by_name = &e;
    if (e.dev == st.st_dev && longer(best, e)) best = &e;
  }
  // Some file systems (btrfs subvolumes) report a device of their own in
  // st_dev; then the deepest mount point above the path is the answer.
  if (best) return best->mount_point;
  if (best_by_name) return best_by_name->mount_point;
  return climb_same_device(here, st.st_dev);
}

std::optional<std::string> path_volume_prefix(const fs::path& path) {
  auto point = mount_point_of(path);
  if (!point) return std::nullopt;
  return point->string();
}

}  // namespace quillops

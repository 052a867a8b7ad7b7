/*
 * Reads the mounts this process sees from the kernel and answers two questions about them: which
 * mount holds a path, and whether a type is a kernel pseudo file system. A caller takes the table
 * from read_mount_table and hands it to mount_point_of, which compares path text only. The order
 * of the table carries meaning, since a later entry wins a tie.
 */
#include "mount_table.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace quillops {

namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescape_octal(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      // Three octal digits make one byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      // A backslash without three octal digits after it is kept as it stands.
      out += field[i];
    }
  }
  return out;
}

// Compares whole components, so /home holds /home/a but not /homes/a.
bool contains(const std::filesystem::path& dir, const std::filesystem::path& path) {
  auto d = dir.begin(), p = path.begin();
  for (; d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // trailing separator
    if (p == path.end() || *d != *p) return false;
  }
  return true;
}

}  // namespace

std::vector<MountPoint> read_mount_table() {
  std::vector<MountPoint> table;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super
    std::istringstream fields(line);
    std::string id, parent, devno, root, dir, field;
    if (!(fields >> id >> parent >> devno >> root >> dir)) continue;
    // The number of optional fields varies, so the type is found by the lone dash before it, not
    // by position.
    while (fields >> field && field != "-") {
    }
    std::string type;
    if (!(fields >> type)) continue;
    table.push_back({unescape_octal(dir), type});
  }
  return table;
}

bool is_pseudo_file_system(const std::string& fs_type) {
  static constexpr std::array<std::string_view, 20> kPseudo = {
      "proc",     "sysfs",      "cgroup",    "cgroup2", "devpts",   "mqueue",  "debugfs",
      "tracefs",  "securityfs", "pstore",    "bpf",     "configfs", "fusectl", "hugetlbfs",
      "autofs",   "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",  "devtmpfs"};
  return std::find(kPseudo.begin(), kPseudo.end(), fs_type) != kPseudo.end();
}

std::filesystem::path mount_point_of(const std::filesystem::path& path,
                                     const std::vector<MountPoint>& table) {
  std::filesystem::path best = "/";
  // Lengths count components: "/" is 1 and "/home" is 2, so for /home/a the second wins wherever
  // it stands in the table.
  size_t best_len = 0;
  for (const auto& m : table) {
    // Later mounts on the same folder hide earlier ones, so ties go to the later.
    size_t len = std::distance(m.dir.begin(), m.dir.end());
    if (len >= best_len && contains(m.dir, path)) {
      best = m.dir;
      best_len = len;
    }
  }
  return best;
}

}  // namespace quillops

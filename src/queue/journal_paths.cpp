/*
 * Compares and splits paths by their text alone, without reading the disk, after stripping
 * trailing separators so that "a/b/" and "a/b" count as one path.
 */
#include "queue/journal_paths.h"

namespace quillmoor {

fs::path without_trailing_separators(const fs::path& path) {
  fs::path p = path;
  while (!p.empty() && !p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

fs::path path_file_name(const fs::path& path) {
  const fs::path p = without_trailing_separators(path);
  if (!p.has_relative_path()) return {};
  fs::path name = p.filename();
  if (name == "." || name == "..") return {};
  return name;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return without_trailing_separators(a) == without_trailing_separators(b);
}

std::optional<fs::path> relative_within(const fs::path& inner, const fs::path& outer) {
  const fs::path in = without_trailing_separators(inner);
  const fs::path out = without_trailing_separators(outer);
  auto i = in.begin();
  // Walks both paths in step: "/a/b/c" within "/a/b" leaves "c", while "/a/bc" fails on "bc",
  // which a plain text prefix test would accept.
  for (auto o = out.begin(); o != out.end(); ++o, ++i) {
    if (i == in.end() || *i != *o) return std::nullopt;
  }
  fs::path rest;
  for (; i != in.end(); ++i) rest /= *i;
  return rest;
}

}  // namespace quillmoor

// Paths as tabs see them: local folders, and the program's own virtual roots
// \REMOTE\... (a server) and \ARCHIVE\... (inside a browsed archive).
//
// Local paths are split on '/' only: '\' is an ordinary character of a Linux
// file name, so "/a\b" and "/a/b" are different files. Only a path whose text
// starts with \REMOTE or \ARCHIVE is virtual, and only there '\' and '/' both
// separate components. Repeated separators and "." components are ignored,
// ".." is kept as a name, and names compare byte for byte (case-sensitive).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "text/path_text.h"

namespace quillmoor {

namespace fs = std::filesystem;

inline constexpr std::string_view kRemoteRootName = "REMOTE";
inline constexpr std::string_view kArchiveRootName = "ARCHIVE";

// True for \REMOTE, \ARCHIVE and anything below them.
bool is_virtual_path(const fs::path& path);

// The components that equality looks at, in order. An absolute local path
// starts with the component "/"; a virtual path starts with "REMOTE" or
// "ARCHIVE". The views point into `path`.
std::vector<std::string_view> path_components(const fs::path& path);

bool path_equal(const fs::path& a, const fs::path& b);
size_t path_hash(const fs::path& path);

// The same two on the text of a path.
bool path_text_equal(std::string_view a, std::string_view b);
size_t path_text_hash(std::string_view text);

// Transparent, so that a listing row's path, held as text, is looked up
// without building a path of it.
struct PathHash {
  using is_transparent = void;
  size_t operator()(const fs::path& p) const { return path_text_hash(p.native()); }
  size_t operator()(const PathText& p) const { return path_text_hash(p.native()); }
};
struct PathEqual {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return path_text_equal(a.native(), b.native());
  }
};
using PathSet = std::unordered_set<fs::path, PathHash, PathEqual>;
template <class V>
using PathMap = std::unordered_map<fs::path, V, PathHash, PathEqual>;

// `path` is `prefix` or lies below it, comparing whole components.
bool path_starts_with(const fs::path& path, const fs::path& prefix);
// The components of `path` below `prefix`; none when it does not lie under it.
std::optional<std::vector<std::string_view>> components_below(const fs::path& path,
                                                              const fs::path& prefix);

// The parent, normalised; none for "/", for a relative path of one name and for
// a lone virtual root name (\ARCHIVE): nothing above those is a location.
std::optional<fs::path> path_parent(const fs::path& path);
// The last component as raw bytes; none for "/" or an empty path.
std::optional<std::string> path_last_component(const fs::path& path);

// Appends one plain name with the separator of the path's kind.
fs::path path_join(const fs::path& base, std::string_view name);
// Builds \REMOTE\... or \ARCHIVE\... from its components.
fs::path make_virtual_path(std::initializer_list<std::string_view> components);

// A name that may become one path component: not empty, not "." or "..", and
// without '/', '\' or NUL. Names from archives and servers must pass it.
bool is_plain_name(std::string_view name);

// The normalised text of a path (components joined with its own separator,
// no trailing separator): equal paths give equal keys.
std::string path_key(const fs::path& path);

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// `s` without any of `chars` at either end.
std::string_view trim_chars(std::string_view s, std::string_view chars);
// A path as display text (invalid sequences replaced).
std::string path_text(const fs::path& path);

}  // namespace quillmoor

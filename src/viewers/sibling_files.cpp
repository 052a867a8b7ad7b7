/*
 * Builds a viewer's previous/next list in one pass over the shown file's folder. Each name is
 * filtered by its extension first and by its entry type second, and the survivors are sorted by a
 * lower-cased key made once per file. The shown path is looked for only after the sort and goes to
 * the end when the pass did not keep it.
 */
#include "viewers/sibling_files.h"

#include <algorithm>
#include <string>

#include "entries/entry_icons.h"
#include "entries/paths.h"
#include "platform/dir_enum.h"
#include "text/natural_order.h"
#include "text/text_lower.h"

namespace quillmoor {

namespace {

struct Sibling {
  std::filesystem::path path;
  std::string key;  // the lower-cased name
};

bool skipped_kind(platform::DirHandle& dir, const char* name, platform::DirEntryType type) {
  using T = platform::DirEntryType;
  if (type == T::Dir || type == T::Link) return true;
  if (type != T::Unknown) return false;
  // Reached only when the listing gives no type; an entry that cannot be examined counts as
  // skipped.
  auto st = dir.stat_entry(name);  // the entry itself, links not followed
  return !st || st->is_dir || st->is_link;
}

}  // namespace

std::vector<std::filesystem::path> list_sibling_files(const std::filesystem::path& path, ViewerKind kind) {
  const std::filesystem::path folder = path.parent_path();
  // A bare file name has no folder part to list.
  if (folder.empty()) return {path};
  std::vector<Sibling> kept;
  if (auto dir = platform::DirHandle::open(folder)) {
    (void)dir->for_each([&](const char* name, size_t length, platform::DirEntryType type) {
      const std::string_view n(name, length);
      const std::filesystem::path full = folder / std::string(n);
      const std::string ext = file_name_extension(full);
      if (ext.empty() || viewer_kind_for_extension(ext) != kind) return;
      if (skipped_kind(*dir, name, type)) return;
      kept.push_back({full, lower_text(utf8_lossy(n))});
    });
  }
  // Stable: A.png and a.png share the key a.png, so they keep the listing's order.
  std::stable_sort(kept.begin(), kept.end(), [](const Sibling& a, const Sibling& b) {
    return natural_compare_ignore_case(a.key, b.key) < 0;
  });
  std::vector<std::filesystem::path> result;
  result.reserve(kept.size() + 1);
  for (Sibling& s : kept) result.push_back(std::move(s.path));
  if (std::find(result.begin(), result.end(), path) == result.end()) result.push_back(path);
  return result;
}

}  // namespace quillmoor

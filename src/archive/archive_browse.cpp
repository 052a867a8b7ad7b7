/*
 * Presents an archive's flat list of entry names as folders. The list is read once into an
 * ArchiveLocation, and the other functions work on that in memory. archive_entry_name turns a tab
 * path into the slash-separated inner name that list_archive_folder uses as its prefix.
 */
#include "archive/archive_browse.h"

#include <set>

#include "entries/file_entry.h"
#include "text/lang.h"
#include "entries/paths.h"

namespace quillmoor {

// The extension comes without its dot: "ZIP" matches, ".zip" does not.
bool is_archive_extension(std::string_view extension) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  std::string e;
  for (char c : extension) e += lower(c);
  return e == "zip" || e == "7z";
}

std::expected<ArchiveLocation, std::string> list_archive_entries(const fs::path& archive_path,
                                                                 uint64_t request_number) {
  return read_archive_entries(archive_path, request_number);
}

std::vector<ArchiveEntry> list_archive_folder(const ArchiveLocation& location, std::string_view inner_name) {
  std::string prefix;
  if (!inner_name.empty()) {
    prefix = std::string(trim_chars(inner_name, "/"));
    // The closing slash stops "2023" from also matching "2023-old/a.jpg".
    prefix += '/';
  }
  std::set<std::string> folders;  // std::string orders by unsigned bytes
  std::vector<ArchiveEntry> files;
  for (const ArchiveEntry& entry : location.entries) {
    std::string_view name = entry.name;
    // Something must follow the prefix, so an entry equal to it gives no row.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = name.substr(prefix.size());
    size_t slash = rest.find('/');
    if (slash != std::string_view::npos) {
      // A folder needs no entry of its own: under "2023/", "2023/summer/a.jpg" yields "summer".
      // The set merges repeats, whereas files of the same name each keep a row.
      folders.emplace(rest.substr(0, slash));
    } else if (entry.is_dir) {
      folders.emplace(rest);
    } else {
      files.push_back({std::string(rest), entry.size, entry.modified, false});
    }
  }
  std::vector<ArchiveEntry> rows;
  rows.reserve(folders.size() + files.size());
  for (const std::string& f : folders) rows.push_back({f, 0, std::nullopt, true});
  for (ArchiveEntry& f : files) rows.push_back(std::move(f));
  return rows;
}

std::string archive_entry_name(const ArchiveLocation& location, const fs::path& tab_path) {
  std::string inner;
  auto below = components_below(tab_path, location.virtual_root);
  if (!below) return inner;
  for (std::string_view part : *below) {
    // Dropped, not resolved: the parts "a", "..", "b" give "a/b".
    if (part == "..") continue;
    if (!inner.empty()) inner += '/';
    inner += utf8_lossy(part);
  }
  return inner;
}

std::string archive_display_path(const ArchiveLocation& location, const fs::path& tab_path) {
  std::string text = utf8_lossy(path_last_component(location.archive_path).value_or(""));
  text += ":\\";
  std::string inner = archive_entry_name(location, tab_path);
  for (char& c : inner) {
    if (c == '/') c = '\\';
  }
  return text + inner;
}

}  // namespace quillmoor

#include "comic/comic_pages.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "entries/paths.h"
#include "text/natural_order.h"
#include "text/text_lower.h"

namespace quillmoor {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 15> kPageExtensions = {"jpg",  "jpe", "jpeg", "jfif", "png",
                                                              "gif",  "bmp", "tif",  "tiff", "webp",
                                                              "avif", "heic", "heif", "jxr", "wdp"};

bool zip_entry_is_link(const ZipCentralEntry& e) {
  const bool unix_made = (e.made_by >> 8) == 3;
  return unix_made && ((e.external_attributes >> 16) & S_IFMT) == S_IFLNK;
}

std::string relative_text(const fs::path& folder, const fs::path& file) {
  const fs::path rel = file.lexically_relative(folder);
  if (rel.empty() || *rel.begin() == "..") return {};
  return utf8_lossy(rel.native());
}

}  // namespace

bool is_comic_page(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  s = lower_text(s);
  std::string_view rest = s;
  std::string_view file;
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "__macosx") return false;
    if (slash == std::string_view::npos) {
      file = part;
      break;
    }
    rest.remove_prefix(slash + 1);
  }
  if (file.empty() || file.front() == '.') return false;
  const size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = file.substr(dot + 1);
  return std::find(kPageExtensions.begin(), kPageExtensions.end(), ext) != kPageExtensions.end();
}

std::vector<std::string> list_zip_comic_pages(const ZipDirectory& directory) {
  std::vector<std::string> names;
  for (const ZipCentralEntry& e : directory.entries) {
    if (!zip_method_supported(e.method) && !e.encrypted()) continue;
    if (e.name.empty() || e.name.back() == '/' || e.name.back() == '\\') continue;
    if (zip_entry_is_link(e)) continue;
    if (is_comic_page(e.name)) names.push_back(e.name);
  }
  return names;
}

bool is_extracted_comic_page(const fs::path& folder, const fs::path& file) {
  const std::string rel = relative_text(folder, file);
  return !rel.empty() && is_comic_page(rel);
}

std::vector<fs::path> list_extracted_comic_pages(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // symlink_status: a link is never a page, whatever it points at
    if (!fs::is_regular_file(it->symlink_status(type_ec)) || type_ec) continue;
    if (is_extracted_comic_page(folder, it->path())) files.push_back(it->path());
  }
  return files;
}

void sort_zip_pages(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return natural_compare_ignore_case(a, b) < 0; });
}

void sort_extracted_pages(const fs::path& folder, std::vector<fs::path>& files) {
  std::vector<std::pair<std::string, fs::path>> keyed;
  for (fs::path& f : files) {
    std::string key = relative_text(folder, f);
    if (key.empty()) key = utf8_lossy(f.native());
    keyed.emplace_back(std::move(key), std::move(f));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return natural_compare_ignore_case(a.first, b.first) < 0; });
  files.clear();
  for (auto& [key, f] : keyed) files.push_back(std::move(f));
}

}  // namespace quillmoor

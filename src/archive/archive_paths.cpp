#include "archive/archive_paths.h"

namespace quillmoor {

namespace {

bool is_drive_component(std::string_view c) {
  return c.size() >= 2 && c[1] == ':' && ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'));
}

std::vector<std::string_view> split_any(std::string_view s, std::string_view seps) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || seps.find(s[i]) != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Lexically normalised components of an absolute or relative path.
std::vector<std::string> normal_parts(const std::filesystem::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) {
    std::string s = c.string();
    if (s.empty() || s == "." || s == "/") continue;
    if (s == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The rule both formats share; they differ only in what ".." may do.
std::optional<RelativeParts> safe_relative_path(std::string_view stored, bool climbing_back_allowed) {
  if (stored.find('\0') != std::string_view::npos) return std::nullopt;
  if (!stored.empty() && (stored.front() == '/' || stored.front() == '\\')) return std::nullopt;
  RelativeParts out;
  bool first = true;
  for (std::string_view c : split_any(stored, "/\\")) {
    if (first && is_drive_component(c)) return std::nullopt;
    first = false;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!climbing_back_allowed || out.empty()) return std::nullopt;
      out.pop_back();
      continue;
    }
    out.emplace_back(c);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<RelativeParts> zip_safe_relative_path(std::string_view stored) {
  return safe_relative_path(stored, true);
}

std::optional<RelativeParts> sevenzip_safe_relative_path(std::string_view stored) {
  return safe_relative_path(stored, false);
}

bool names_destination_itself(std::string_view stored) {
  if (stored.empty() || stored.front() == '/' || stored.front() == '\\') return false;
  for (std::string_view c : split_any(stored, "/\\"))
    if (!c.empty() && c != ".") return false;
  return true;
}

std::optional<RelativeParts> relative_inside(const std::filesystem::path& base, const std::filesystem::path& target) {
  if (base.is_absolute() != target.is_absolute()) return std::nullopt;
  std::vector<std::string> b = normal_parts(base), t = normal_parts(target);
  if (t.size() <= b.size()) return std::nullopt;
  for (size_t i = 0; i < b.size(); ++i)
    if (b[i] != t[i]) return std::nullopt;
  RelativeParts rest(t.begin() + static_cast<std::ptrdiff_t>(b.size()), t.end());
  // A drive-like first component below the base is a name on Linux, but an
  // archive made on Windows meant a drive by it: refuse.
  if (is_drive_component(rest.front())) return std::nullopt;
  return rest;
}

std::filesystem::path join_parts(const std::filesystem::path& base, const RelativeParts& parts) {
  std::filesystem::path p = base;
  for (const auto& c : parts) p /= c;
  return p;
}

}  // namespace quillmoor

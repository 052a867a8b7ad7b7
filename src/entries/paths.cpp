/*
 * Compares, splits and joins paths by their text, without asking the file system. A path is either
 * local, split at slashes, or virtual, starting with a backslash and a known root name and split
 * at slash and backslash alike. ComponentReader applies those rules, and equality, hashing, prefix
 * tests and splitting go through it, so they agree on what a component is. A ".." is kept as an
 * ordinary component and not resolved. utf8_lossy turns raw path bytes into valid text.
 */
#include "entries/paths.h"

#include <algorithm>

#include <cstdint>

namespace quillmoor {

namespace {

// The root name must end the text or be followed by a separator, so a longer name that merely
// begins with it stays local.
bool is_virtual_text(std::string_view text) {
  if (text.empty() || text[0] != '\\') return false;
  for (std::string_view root : {kRemoteRootName, kArchiveRootName}) {
    if (text.size() < 1 + root.size() || text.substr(1, root.size()) != root) continue;
    if (text.size() == 1 + root.size()) return true;
    char next = text[1 + root.size()];
    if (next == '\\' || next == '/') return true;
  }
  return false;
}

// Walks the components of one path without allocating.
class ComponentReader {
 public:
  explicit ComponentReader(std::string_view text)
      : text_(text), virtual_(is_virtual_text(text)) {
    if (!virtual_ && !text_.empty() && text_[0] == '/') {
      absolute_ = true;
      pos_ = 1;
    }
  }

  bool is_virtual() const { return virtual_; }
  bool is_absolute() const { return absolute_; }

  // The next component other than "" and "."; false at the end.
  bool next(std::string_view& out) {
    while (pos_ <= text_.size()) {
      size_t end = pos_;
      while (end < text_.size() && !is_separator(text_[end])) ++end;
      std::string_view part = text_.substr(pos_, end - pos_);
      // Steps past the separator; after the last component pos_ exceeds the size, which ends the
      // loop for good. "/a//./b/" yields "a", then "b".
      pos_ = end + 1;
      if (part.empty() || part == ".") continue;
      out = part;
      return true;
    }
    return false;
  }

 private:
  bool is_separator(char c) const { return c == '/' || (virtual_ && c == '\\'); }

  std::string_view text_;
  bool virtual_ = false;
  bool absolute_ = false;
  size_t pos_ = 0;
};

uint64_t fnv_mix(uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

fs::path build(bool is_virtual, bool absolute, const std::vector<std::string_view>& parts, size_t count) {
  std::string out;
  if (is_virtual) {
    for (size_t i = 0; i < count; ++i) {
      out += '\\';
      out += parts[i];
    }
    return fs::path(std::move(out));
  }
  if (absolute) out = "/";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return fs::path(std::move(out));
}

struct Split {
  bool is_virtual = false;
  bool absolute = false;
  std::vector<std::string_view> parts;
};

// The parts are views into the path's own storage, so the path must outlive the result.
Split split(const fs::path& path) {
  ComponentReader reader(path.native());
  Split s{reader.is_virtual(), reader.is_absolute(), {}};
  std::string_view part;
  while (reader.next(part)) s.parts.push_back(part);
  return s;
}

}  // namespace

bool is_virtual_path(const fs::path& path) { return is_virtual_text(path.native()); }

std::vector<std::string_view> path_components(const fs::path& path) {
  Split s = split(path);
  if (s.absolute) s.parts.insert(s.parts.begin(), std::string_view("/"));
  return s.parts;
}

bool path_equal(const fs::path& a, const fs::path& b) { return path_text_equal(a.native(), b.native()); }

size_t path_hash(const fs::path& path) { return path_text_hash(path.native()); }

bool path_text_equal(std::string_view ta, std::string_view tb) {
  if (ta == tb) return true;
  ComponentReader ra(ta), rb(tb);
  if (ra.is_virtual() != rb.is_virtual() || ra.is_absolute() != rb.is_absolute()) return false;
  std::string_view ca, cb;
  while (true) {
    bool ha = ra.next(ca);
    bool hb = rb.next(cb);
    if (ha != hb) return false;
    if (!ha) return true;
    if (ca != cb) return false;
  }
}

size_t path_text_hash(std::string_view text) {
  ComponentReader reader(text);
  uint64_t h = 14695981039346656037ULL;
  // The kind goes in first, matching the test in path_text_equal, so equal paths hash alike:
  // "a//b" and "a/b" feed the same bytes.
  h = fnv_mix(h, reader.is_virtual() ? "V" : reader.is_absolute() ? "A" : "R");
  std::string_view part;
  while (reader.next(part)) {
    // Without the NUL after each part, "ab/c" and "a/bc" would feed the same bytes.
    h = fnv_mix(h, part);
    h = fnv_mix(h, std::string_view("\0", 1));  // no component holds NUL
  }
  return static_cast<size_t>(h);
}

std::optional<std::vector<std::string_view>> components_below(const fs::path& path,
                                                              const fs::path& prefix) {
  ComponentReader rp(path.native()), rx(prefix.native());
  if (rp.is_virtual() != rx.is_virtual() || rp.is_absolute() != rx.is_absolute()) return std::nullopt;
  std::string_view cp, cx;
  while (rx.next(cx)) {
    // Whole components are compared, so "/ab" is not below "/a". A path equal to the prefix gives
    // an empty list, not nullopt.
    if (!rp.next(cp) || cp != cx) return std::nullopt;
  }
  std::vector<std::string_view> rest;
  while (rp.next(cp)) rest.push_back(cp);
  return rest;
}

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  return components_below(path, prefix).has_value();
}

std::optional<fs::path> path_parent(const fs::path& path) {
  Split s = split(path);
  if (s.parts.empty()) return std::nullopt;
  // A lone relative or virtual component has no parent, while "/a" still leads to "/".
  if (s.parts.size() == 1 && !s.absolute) return std::nullopt;
  return build(s.is_virtual, s.absolute, s.parts, s.parts.size() - 1);
}

std::optional<std::string> path_last_component(const fs::path& path) {
  Split s = split(path);
  if (s.parts.empty()) return std::nullopt;
  return std::string(s.parts.back());
}

fs::path path_join(const fs::path& base, std::string_view name) {
  std::string out = base.native();
  if (out.empty()) return fs::path(std::string(name));
  bool is_virtual = is_virtual_text(out);
  char last = out.back();
  bool ends_with_separator = last == '/' || (is_virtual && last == '\\');
  // The base decides the separator. The name is appended as it is, so a leading slash does not
  // replace the base as operator/ of fs::path would.
  if (!ends_with_separator) out += is_virtual ? '\\' : '/';
  out += name;
  return fs::path(std::move(out));
}

fs::path make_virtual_path(std::initializer_list<std::string_view> components) {
  std::string out;
  for (std::string_view c : components) {
    out += '\\';
    out += c;
  }
  return fs::path(std::move(out));
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // A backslash is refused for local names too, since it separates components in virtual paths.
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

// Rebuilds the path from its components, so spellings that path_equal accepts share one key:
// "/a//./b/" becomes "/a/b".
std::string path_key(const fs::path& path) {
  Split s = split(path);
  return build(s.is_virtual, s.absolute, s.parts, s.parts.size()).native();
}

std::string utf8_lossy(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms, 80 to BF cannot lead, and F5 up would exceed
    // U+10FFFF; these leave len at 0.
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      // Only the second byte gets a narrowed range: E0 and F0 refuse overlong forms, and F4 stops
      // at U+10FFFF.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // One replacement per maximal invalid prefix, as the usual lossy decoders do.
    size_t j = 1;
    bool ok = true;
    for (; j < len; ++j) {
      if (i + j >= n) {
        ok = false;
        break;
      }
      unsigned char cc = static_cast<unsigned char>(in[i + j]);
      unsigned char l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
      if (cc < l || cc > h) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += kReplacement;
      // j counts the bytes that fitted, at least the lead, so the loop advances: E2 82 41 gives
      // one replacement, then "A".
      i += j;
    }
  }
  return out;
}

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

std::string_view trim_chars(std::string_view s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  // Empty input or nothing but trimmed characters gives an empty view; past this point the second
  // search must succeed.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

}  // namespace quillmoor

/*
 * Turns the XML body of a WebDAV multi-status answer into a listing, a yes or no on whether its
 * first listed entry is a collection, or one line of failure text. For the first two, a loop walks
 * the pugixml tree in document order and feeds a reader, which gathers one response at a time and
 * adds its entry when that response closes. The failure text bypasses the reader and searches the
 * tree itself. Hrefs are unwrapped in layers: XML references first, percent escapes second, then a
 * UTF-8 check that falls back to the undecoded text.
 */
#include "remote/webdav_multistatus.h"

#include <array>
#include <cctype>
#include <charconv>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "remote/civil_time.h"
#include "remote/http_status.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

// Succeeds only when the number fills the whole string: "12" gives 12, while "", "12a", "++5" and
// a value too large for T give nothing. std::from_chars accepts no plus sign, so one is stripped
// by hand where the caller allows it.
template <class T>
std::optional<T> number(std::string_view s, bool plus_allowed) {
  if (plus_allowed && !s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// "/" becomes empty, so the root folder is the empty path in the comparisons below.
std::string_view without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape that is cut short or has a non-hex digit is copied as it stands: "%41%2" gives "A%2".
// The result is raw bytes and may not be UTF-8, so callers check it.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// An href may be a whole URL (RFC 4918 allows it): only its path is
// compared and named; the host it names is never contacted.
std::string_view href_path(std::string_view href) {
  const size_t scheme_end = href.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return href;
  for (char c : href.substr(0, scheme_end))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return href;
  std::string_view rest = href.substr(scheme_end + 3);
  const size_t slash = rest.find('/');
  return slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
}

// Character references and the five predefined entities; any other
// reference is dropped (no document type is ever expanded).
std::string resolve_references(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An '&' with no ';' anywhere after it is plain text and is kept.
    const size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    if (semi == std::string_view::npos) {
      out += text[i];
      continue;
    }
    std::string_view ref = text.substr(i + 1, semi - i - 1);
    // Moving to the ';' before the name is looked at is what drops an unknown reference: "a&foo;b"
    // gives "ab".
    i = semi;
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "apos") out += '\'';
    else if (ref == "quot") out += '"';
    else if (ref.size() > 1 && ref[0] == '#') {
      std::optional<uint32_t> cp;
      if (ref[1] == 'x' || ref[1] == 'X') {
        uint32_t v = 0;
        auto [end, ec] = std::from_chars(ref.data() + 2, ref.data() + ref.size(), v, 16);
        if (ec == std::errc() && end == ref.data() + ref.size() && ref.size() > 2) cp = v;
      } else {
        cp = number<uint32_t>(ref.substr(1), false);
      }
      // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so they are dropped like
      // unknown references.
      if (cp && *cp <= 0x10FFFF && (*cp < 0xD800 || *cp > 0xDFFF)) append_utf8(out, static_cast<char32_t>(*cp));
    }
  }
  return out;
}

// Servers choose their own namespace prefixes, so only the part after the last colon counts:
// "D:Response" gives "response".
std::string local_name(const char* qualified) {
  std::string_view name(qualified);
  if (size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Event receiver for walk(), which must finish before take() moves the listing out. Properties
// count only between the start and the end of a response.
class MultistatusReader {
 public:
  // Without a folder, no response is left out as the folder's own.
  explicit MultistatusReader(std::optional<std::string_view> folder) {
    // The root "/" is stored as an empty string, which still differs from no folder at all.
    if (folder) folder_ = std::string(without_trailing_slashes(*folder));
  }

  void start(const std::string& name) {
    if (name == "response") {
      // A fresh value keeps properties of the previous response from leaking into one that lacks
      // them.
      response_ = WebDavResponse{};
      inside_ = true;
    } else if (inside_ && name == "collection") {
      response_.collection = true;
    }
    current_ = name;
  }
  void self_closing(const std::string& name) {
    // A collection element without children arrives here and never through start() or end(). The
    // current element stays set, so text after the empty child still goes to its parent.
    if (inside_ && name == "collection") response_.collection = true;
  }
  void text(std::string_view raw) {
    if (inside_ && current_) webdav_prop_text(response_, *current_, resolve_references(raw));
  }
  void end(const std::string& name) {
    // Text after a closing tag belongs to no property until the next start(), so whitespace
    // between properties is ignored.
    current_.reset();
    if (name == "response" && inside_) {
      complete();
      inside_ = false;
    }
  }
  ServerListing take() { return std::move(listing_); }

 private:
  // Makes the entry from the gathered response. A display name wins; otherwise the last piece of
  // the path is used, so "/dav/a%20b/" is named "a b".
  void complete() {
    std::string_view raw = href_path(response_.href);
    std::string decoded = percent_decode(raw);
    if (!is_valid_utf8(decoded)) decoded = std::string(raw);
    std::string_view path = without_trailing_slashes(decoded);
    if (folder_ && path == *folder_) return;  // the listed folder itself
    std::string name = response_.displayname;
    if (name.empty()) {
      const size_t slash = path.rfind('/');
      name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }
    // The root has no last piece, so without a display name it gives no entry.
    if (name.empty()) return;
    listing_.add(RemoteEntry{std::move(name), response_.content_length, parse_http_date(response_.getlastmodified),
                             response_.collection});
  }

  std::optional<std::string> folder_;
  WebDavResponse response_;
  bool inside_ = false;
  // Name of the element that receives text, empty once an element has ended.
  std::optional<std::string> current_;
  ServerListing listing_;
};

// Document order without recursion: a hostile body may nest very deep.
void walk(const pugi::xml_node& root, MultistatusReader& reader) {
  pugi::xml_node node = root.first_child();
  while (node) {
    bool descended = false;
    if (node.type() == pugi::node_element) {
      std::string name = local_name(node.name());
      if (node.first_child()) {
        reader.start(name);
        node = node.first_child();
        descended = true;
      } else {
        reader.self_closing(name);
      }
    } else if (node.type() == pugi::node_pcdata) {
      reader.text(node.value());
    }
    if (descended) continue;
    // Climbs until a node has a next sibling, closing each parent left on the way. This is the
    // only source of end() calls, so they pair with the start() of elements that had children.
    while (node && !node.next_sibling()) {
      node = node.parent();
      if (!node || node == root) return;
      reader.end(local_name(node.name()));
    }
    if (node) node = node.next_sibling();
  }
}

}  // namespace

// Reads the six-piece form, such as "Sun, 06 Nov 1994 08:49:37 GMT", and uses only the middle four
// pieces. Other shapes give nothing.
std::optional<FileTime> parse_http_date(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::string_view rest = trim(text);
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
    pieces.push_back(rest.substr(0, end));
    rest = trim(rest.substr(end));
  }
  if (pieces.size() != 6) return std::nullopt;
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto day = number<uint32_t>(pieces[1], true);
  unsigned month = 0;
  for (unsigned i = 0; i < kMonths.size(); ++i)
    if (pieces[2] == kMonths[i]) month = i + 1;
  auto year = number<int32_t>(pieces[3], true);
  std::array<std::optional<uint32_t>, 3> hms;
  std::string_view clock = pieces[4];
  for (size_t i = 0; i < 3; ++i) {
    size_t colon = clock.find(':');
    // The first two parts of the clock must be followed by a colon and the third must not, so
    // "08:49" and "08:49:37:00" are refused.
    if ((i < 2) != (colon != std::string_view::npos)) return std::nullopt;
    hms[i] = number<uint32_t>(clock.substr(0, colon), true);
    clock = colon == std::string_view::npos ? std::string_view{} : clock.substr(colon + 1);
  }
  // Month 0 means that no name matched; the match is case-sensitive.
  if (!day || !month || !year || !hms[0] || !hms[1] || !hms[2]) return std::nullopt;
  const int64_t days = civil::days_from_civil(*year, month, *day);
  if (days < 0) return std::nullopt;
  // For 08:49:37 the clock adds 28800 + 2940 + 37 = 31777 seconds to the whole days.
  return civil::file_time(days * 86400 + int64_t{*hms[0]} * 3600 + int64_t{*hms[1]} * 60 + int64_t{*hms[2]});
}

// Appends, because walk() may deliver the text of one element in several pieces, for example
// around an empty child.
void webdav_prop_text(WebDavResponse& response, std::string_view element, std::string_view text) {
  if (element == "href") response.href += text;
  else if (element == "displayname") response.displayname += text;
  else if (element == "getlastmodified") response.getlastmodified += text;
  else if (element == "getcontentlength") {
    // A length that does not parse leaves the earlier value in place.
    if (auto n = number<uint64_t>(trim(text), true)) response.content_length = *n;
  }
}

namespace {

// No entity expansion of pugixml's own: references are resolved here, and
// whitespace-only texts are kept as they are.
std::expected<void, std::string> load(pugi::xml_document& doc, std::string_view body) {
  const unsigned options = pugi::parse_minimal | pugi::parse_ws_pcdata | pugi::parse_eol;
  pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size(), options, pugi::encoding_utf8);
  // A body without any element, such as an empty one, is accepted and yields an empty listing
  // instead of an error.
  if (!parsed && parsed.status != pugi::status_no_document_element)
    return std::unexpected(fmt::format("{} (offset {})", parsed.description(), parsed.offset));
  return {};
}

std::expected<ServerListing, std::string> read_responses(std::string_view body, std::optional<std::string_view> folder) {
  pugi::xml_document doc;
  if (auto loaded = load(doc, body); !loaded) return std::unexpected(loaded.error());
  MultistatusReader reader(folder);
  walk(doc, reader);
  return reader.take();
}

// "HTTP/1.1 423 Locked" -> 423.
std::optional<long> status_line_code(std::string_view line) {
  line = trim(line);
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(space + 1);
  auto code = number<long>(rest.substr(0, rest.find(' ')), false);
  // Status codes have three digits, so anything else is treated as no status.
  if (!code || *code < 100 || *code > 999) return std::nullopt;
  return code;
}

}  // namespace

// The folder is compared with decoded href paths, so it must be unescaped and start at the
// server's root; trailing slashes do not matter.
std::expected<ServerListing, std::string> parse_multistatus(std::string_view body, std::string_view folder_path) {
  return read_responses(body, folder_path);
}

// Passes no folder, since the entry asked about may be the requested folder itself, which a
// listing would leave out.
std::expected<bool, std::string> multistatus_first_is_collection(std::string_view body) {
  auto listing = read_responses(body, std::nullopt);
  if (!listing) return std::unexpected(listing.error());
  return !listing->entries.empty() && listing->entries.front().is_dir;
}

// Reports the first response whose own status lies outside 200 to 299, with its href in
// parentheses if there is one. A body that does not load, or holds no such status, gives the plain
// text for 207.
std::string multistatus_failure_text(std::string_view body) {
  pugi::xml_document doc;
  if (load(doc, body)) {
    // Statuses of whole members are children of their response (a PROPFIND
    // puts them inside propstat, which does not describe a failed member).
    for (pugi::xml_node node = doc.first_child(); node;) {
      if (node.type() == pugi::node_element && local_name(node.name()) == "response") {
        std::string href, status;
        for (pugi::xml_node child : node.children()) {
          if (child.type() != pugi::node_element) continue;
          const std::string name = local_name(child.name());
          if (name == "href") href = resolve_references(child.text().get());
          else if (name == "status") status = resolve_references(child.text().get());
        }
        auto code = status_line_code(status);
        if (code && (*code < 200 || *code > 299)) {
          std::string decoded = percent_decode(trim(href));
          if (!is_valid_utf8(decoded)) decoded = std::string(trim(href));
          return decoded.empty() ? http_status_text(*code) : fmt::format("{} ({})", http_status_text(*code), decoded);
        }
      }
      // Document order without recursion.
      if (node.first_child()) {
        node = node.first_child();
        continue;
      }
      while (node && !node.next_sibling()) node = node.parent();
      if (node) node = node.next_sibling();
    }
  }
  return http_status_text(207);
}

}  // namespace quillmoor

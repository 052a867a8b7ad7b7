#include "search/content_matcher.h"

#include <re2/re2.h>

#include <cstring>

#include "text/text_lower.h"

namespace quillmoor {

namespace {

// Anchors of the whole text and inline flags behave differently on a block
// of lines than on one line: such patterns are tested line by line only.
bool block_safe(std::string_view pattern) {
  return pattern.find("\\A") == std::string_view::npos && pattern.find("\\z") == std::string_view::npos &&
         pattern.find("(?") == std::string_view::npos && pattern.find("\\C") == std::string_view::npos;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

ContentMatcher::ContentMatcher(ContentMatcher&&) noexcept = default;
ContentMatcher& ContentMatcher::operator=(ContentMatcher&&) noexcept = default;
ContentMatcher::~ContentMatcher() = default;

std::optional<ContentMatcher> ContentMatcher::make(std::string_view content, bool use_regex, bool case_sensitive,
                                                   std::string* error) {
  ContentMatcher m;
  if (!use_regex) {
    m.kind_ = case_sensitive ? Kind::Plain : Kind::PlainFolded;
    m.needle_ = case_sensitive ? std::string(content) : lower_text(content);
    return m;
  }
  m.kind_ = Kind::Regex;
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(case_sensitive);
  auto re = std::make_unique<RE2>(re2::StringPiece(content.data(), content.size()), options);
  if (!re->ok()) {
    if (error) *error = re->error();
    return std::nullopt;
  }
  m.line_re_ = std::move(re);
  if (block_safe(content)) {
    const std::string multi_line = "(?m)" + std::string(content);
    auto multi = std::make_unique<RE2>(multi_line, options);
    if (multi->ok()) m.block_re_ = std::move(multi);
  }
  return m;
}

bool ContentMatcher::line_matches(std::string_view line) const {
  switch (kind_) {
    case Kind::Regex: return RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *line_re_);
    case Kind::Plain: return line.find(needle_) != std::string_view::npos;
    case Kind::PlainFolded:
      scratch_ = lower_text(line);
      return scratch_.find(needle_) != std::string::npos;
  }
  return false;
}

size_t ContentMatcher::next_candidate(std::string_view lines) const {
  switch (kind_) {
    case Kind::Plain: {
      if (needle_.empty()) return 0;
      const void* at = memmem(lines.data(), lines.size(), needle_.data(), needle_.size());
      return at ? static_cast<size_t>(static_cast<const char*>(at) - lines.data()) : std::string_view::npos;
    }
    case Kind::PlainFolded: {
      // An ASCII needle over ASCII bytes: lower-casing only maps A-Z there,
      // so a byte search that ignores their case finds every candidate. The
      // first byte that is not ASCII stops the search: its line is handed
      // over whole, since lower-casing a character may give ASCII letters
      // (the Kelvin sign gives k). Lines before it were searched, so each
      // byte is looked at once whatever the mix.
      if (needle_.empty() || !is_ascii(needle_)) return 0;
      const char first = needle_[0];
      const char first_upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 32) : first;
      for (size_t i = 0; i < lines.size(); ++i) {
        const char c = lines[i];
        if (static_cast<unsigned char>(c) >= 0x80) return i;
        if (c != first && c != first_upper) continue;
        if (i + needle_.size() > lines.size()) continue;  // bytes left may still not be ASCII
        size_t k = 1;
        while (k < needle_.size() && ascii_lower(lines[i + k]) == needle_[k]) ++k;
        if (k == needle_.size()) return i;
      }
      return std::string_view::npos;
    }
    case Kind::Regex: {
      if (!block_re_) return 0;
      re2::StringPiece text(lines.data(), lines.size()), found;
      if (!block_re_->Match(text, 0, text.size(), RE2::UNANCHORED, &found, 1)) return std::string_view::npos;
      return static_cast<size_t>(found.data() - lines.data());
    }
  }
  return 0;
}

}  // namespace quillmoor

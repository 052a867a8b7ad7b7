// Testing the lines of a file's content against a search's text or pattern.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace quillmoor {

class ContentMatcher {
 public:
  enum class Kind { Regex, Plain, PlainFolded };

  // None when the pattern does not compile; the error is then in `error`.
  static std::optional<ContentMatcher> make(std::string_view content, bool use_regex, bool case_sensitive,
                                            std::string* error);
  ContentMatcher(ContentMatcher&&) noexcept;
  ContentMatcher& operator=(ContentMatcher&&) noexcept;
  ~ContentMatcher();

  // One line, without its line end.
  bool line_matches(std::string_view line) const;

  // A position in `lines` (whole lines, each ending with '\n') at or before
  // which the first matching line may start looking: the line holding it is
  // the next one to test. npos when no line of `lines` can match. Lets a
  // step skip its lines without testing them one by one.
  // With stops_at_carriage_returns(), `lines` must hold no '\r'.
  size_t next_candidate(std::string_view lines) const;

  // A pattern tested over many lines at once would miss "$" before "\r\n":
  // the caller hands such lines over one by one.
  bool stops_at_carriage_returns() const { return block_re_ != nullptr; }

 private:
  ContentMatcher() = default;
  Kind kind_ = Kind::Plain;
  std::string needle_;  // as typed, or lower-cased for PlainFolded
  std::unique_ptr<re2::RE2> line_re_;
  // The same pattern over many lines at once, where that cannot miss a line
  // the one-line test would find.
  std::unique_ptr<re2::RE2> block_re_;
  mutable std::string scratch_;
};

}  // namespace quillmoor

// Find and replace on the name part of a batch rename, compiled once per
// preview: a regular expression (RE2, linear time on any pattern) or a
// literal text, with or without regard to case.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quillmoor::batch_rename_detail {

class NameReplacer {
 public:
  // An empty `find` replaces nothing; a pattern that does not compile is
  // searched as literal text.
  NameReplacer(std::string_view find, std::string_view replacement, bool use_regex,
               bool case_sensitive);
  ~NameReplacer();
  NameReplacer(const NameReplacer&) = delete;
  NameReplacer& operator=(const NameReplacer&) = delete;

  std::string apply(std::string_view text) const;
  bool is_regex() const { return regex_ != nullptr; }

 private:
  struct Regex;
  std::string find_;
  std::string replacement_;
  bool case_sensitive_;
  std::unique_ptr<Regex> regex_;
};

}  // namespace quillmoor::batch_rename_detail

/*
 * Finds and replaces text in a name, by regular expression or as a literal. The NameReplacer
 * constructor settles the mode once: a pattern that compiles fills regex_, and otherwise regex_
 * stays null and apply searches find_ literally. Before compiling, the pattern passes through
 * unicode_classes, which widens RE2's ASCII shorthands to Unicode. In regex mode apply walks the
 * matches from left to right, copying the text between them and expanding "$" references in the
 * replacement.
 */
#include "actions/batch_rename_find.h"

#include <re2/re2.h>

#include <charconv>
#include <vector>

#include "actions/batch_rename_case.h"

namespace quillmoor::batch_rename_detail {

// Defined here so that the header does not need RE2. An RE2 object can be neither copied nor
// moved, so it is built in place and held through a unique_ptr.
struct NameReplacer::Regex {
  explicit Regex(const RE2::Options& options, std::string_view pattern)
      : re(re2::StringPiece(pattern.data(), pattern.size()), options) {}
  RE2 re;
};

namespace {

bool is_name_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// A reference made wholly of digits is a group number, and any other is looked up as a group name.
// Unknown names and numbers add nothing to the output.
void append_group(std::string& out, const RE2& re, const std::vector<re2::StringPiece>& groups,
                  std::string_view ref) {
  size_t index = 0;
  const auto [end, ec] = std::from_chars(ref.data(), ref.data() + ref.size(), index);
  if (ec == std::errc() && end == ref.data() + ref.size()) {
    // a number
  } else if (ec == std::errc::result_out_of_range && end == ref.data() + ref.size()) {
    return;  // a group number no pattern can have
  } else {
    const auto& names = re.NamedCapturingGroups();
    const auto it = names.find(std::string(ref));
    if (it == names.end()) return;
    index = static_cast<size_t>(it->second);
  }
  // A group that took no part in the match has null data: with "(a)|(b)" matching "b", "$1" yields
  // nothing.
  if (index >= groups.size() || groups[index].data() == nullptr) return;
  out.append(groups[index].data(), groups[index].size());
}

// $1, ${1}, $name, ${name}, $$; a "$" that starts no reference stays as it is.
void expand(std::string& out, std::string_view replacement, const RE2& re,
            const std::vector<re2::StringPiece>& groups) {
  size_t i = 0;
  while (i < replacement.size()) {
    const size_t dollar = replacement.find('$', i);
    if (dollar == std::string_view::npos) {
      out.append(replacement.substr(i));
      return;
    }
    out.append(replacement.substr(i, dollar - i));
    i = dollar + 1;
    // Both signs are consumed, so "$$1" gives the literal text "$1" and not group 1.
    if (i < replacement.size() && replacement[i] == '$') {
      out += '$';
      ++i;
      continue;
    }
    if (i < replacement.size() && replacement[i] == '{') {
      const size_t close = replacement.find('}', i + 1);
      if (close != std::string_view::npos && close > i + 1) {
        append_group(out, re, groups, replacement.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        // For "${}" or an unclosed brace only the "$" is written. i still points at "{", so the
        // next turn copies the brace as ordinary text.
        out += '$';
      }
      continue;
    }
    // The longest run of name bytes is taken, so "$1_old" asks for a group named "1_old". Braces
    // are needed to put such text after a group: "${1}_old".
    size_t end = i;
    while (end < replacement.size() && is_name_byte(replacement[end])) ++end;
    if (end == i) {
      out += '$';
      continue;
    }
    append_group(out, re, groups, replacement.substr(i, end - i));
    i = end;
  }
}

// find must not be empty: it would hit at pos without moving it, and the loop would not end. apply
// returns early for that case.
std::string replace_exact(std::string_view text, std::string_view find,
                          std::string_view replacement) {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(find, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(replacement);
    pos = hit + find.size();
  }
  out.append(text.substr(pos));
  return out;
}

// RE2's \d, \s and \w are ASCII only; a name's digits, spaces and letters
// are Unicode. Each is spelled out as its Unicode set: \d is Nd, \s the
// White_Space property, \w letters, marks, digits, letter numbers,
// connectors and the joiners (the circled letters are alphabetic too).
constexpr std::string_view kSpaceSet = "\\p{Z}\\t-\\r\\x{85}";
// The sets carry no brackets of their own, so unicode_classes can put them inside a class the
// pattern has already opened, or add brackets outside one.
constexpr std::string_view kWordSet =
    "\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}\\x{24B6}-\\x{24E9}"
    "\\x{1F130}-\\x{1F149}\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}";

// Copies the pattern in one pass, tracking whether it is inside "[...]" or "\Q...\E", since
// shorthands mean something else, or nothing, there. "\W" becomes "[^" + set + "]", while in
// "[\w-]" the set goes in bare.
std::string unicode_classes(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  bool in_class = false, quoted = false;
  const size_t n = pattern.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = pattern[i];
    if (quoted) {
      if (c == '\\' && i + 1 < n && pattern[i + 1] == 'E') quoted = false;
      out += c;
      if (!quoted) out += pattern[++i];
      continue;
    }
    if (c == '\\' && i + 1 < n) {
      const char e = pattern[++i];
      const bool upper = e == 'D' || e == 'S' || e == 'W';
      std::string_view set;
      if (e == 'd' || e == 'D') {
        // \p and \P are valid both inside and outside a class, so this pair needs no brackets.
        out += upper ? "\\P{Nd}" : "\\p{Nd}";
        continue;
      }
      if (e == 's' || e == 'S') set = kSpaceSet;
      if (e == 'w' || e == 'W') set = kWordSet;
      if (!set.empty() && !(in_class && upper)) {  // a complement inside a class has no spelling
        if (!in_class) out += upper ? "[^" : "[";
        out += set;
        if (!in_class) out += ']';
        continue;
      }
      if (e == 'Q' && !in_class) quoted = true;
      // Other escapes are copied as a pair, so the bracket in "\[" does not open a class. A
      // complement inside a class also comes here and keeps RE2's ASCII meaning.
      out += c;
      out += e;
      continue;
    }
    out += c;
    if (!in_class && c == '[') {
      in_class = true;
      if (i + 1 < n && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < n && pattern[i + 1] == ']') out += pattern[++i];  // a leading "]" is itself
    } else if (in_class && c == '[' && i + 1 < n && pattern[i + 1] == ':') {
      const size_t close = pattern.find(":]", i + 2);
      if (close != std::string_view::npos) {
        // A named class such as "[:alpha:]" is copied whole; otherwise its "]" would be taken for
        // the end of the outer class.
        out.append(pattern.substr(i + 1, close + 2 - (i + 1)));
        i = close + 1;
      }
    } else if (in_class && c == ']') {
      in_class = false;
    }
  }
  return out;
}

}  // namespace

NameReplacer::NameReplacer(std::string_view find, std::string_view replacement, bool use_regex,
                           bool case_sensitive)
    : find_(find), replacement_(replacement), case_sensitive_(case_sensitive) {
  if (!use_regex || find_.empty()) return;
  RE2::Options options;  // UTF-8, "." stops at a line break, ^ and $ at the ends
  options.set_log_errors(false);
  options.set_case_sensitive(case_sensitive);
  // Only the compiled pattern is rewritten. find_ keeps the text as given, which is what the
  // literal fallback must search for.
  auto regex = std::make_unique<Regex>(options, unicode_classes(find_));
  if (regex->re.ok()) regex_ = std::move(regex);
}

// Must be defined where Regex is complete, because destroying the unique_ptr deletes it.
NameReplacer::~NameReplacer() = default;

std::string NameReplacer::apply(std::string_view text) const {
  if (find_.empty()) return std::string(text);
  if (!regex_) {
    return case_sensitive_ ? replace_exact(text, find_, replacement_)
                           : replace_ignoring_case(text, find_, replacement_);
  }
  const RE2& re = regex_->re;
  const bool plain = replacement_.find('$') == std::string::npos;
  // Without a "$" only the whole match is needed, and RE2 does less work when fewer groups are
  // requested. Otherwise there is one slot per group plus slot 0 for the whole match.
  std::vector<re2::StringPiece> groups(plain ? 1 : static_cast<size_t>(re.NumberOfCapturingGroups()) + 1);
  if (text.data() == nullptr) text = "";  // RE2 reports no positions for a null text
  const re2::StringPiece subject(text.data(), text.size());

  std::string out;
  size_t search = 0;  // where the next search starts
  size_t copied = 0;  // text before this is already in `out`
  size_t last_end = std::string_view::npos;
  // The end position is included so that an empty match there counts: "$" on "abc" matches at 3.
  while (search <= text.size()) {
    // The whole subject is passed with a start offset, not a shortened view, so "^" does not match
    // again at later positions.
    if (!re.Match(subject, search, text.size(), RE2::UNANCHORED, groups.data(),
                  static_cast<int>(groups.size())))
      break;
    const size_t begin = static_cast<size_t>(groups[0].data() - text.data());
    const size_t end = begin + groups[0].size();
    // Example: "x*" replaced by "-" in "axb" matches empty at 0, then "x" at 1 to 2. The empty
    // match at 2 is skipped, the one at 3 counts, and the result is "-a-b-".
    if (begin == end && begin == last_end) {
      // No empty match right where the previous match ended.
      if (begin >= text.size()) break;
      search = begin + unit_length(text, begin);
      continue;
    }
    out.append(text.substr(copied, begin - copied));
    if (plain)
      out.append(replacement_);
    else
      expand(out, replacement_, re, groups);
    copied = end;
    last_end = end;
    if (begin == end) {
      if (end >= text.size()) break;
      // Steps over a whole character so that the search does not resume inside a multi-byte one.
      // copied stays behind, so the skipped character goes out with the next stretch or the tail.
      search = end + unit_length(text, end);
    } else {
      search = end;
    }
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace quillmoor::batch_rename_detail

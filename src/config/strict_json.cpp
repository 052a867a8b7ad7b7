/*
 * Turns JSON text into a tree of JsonValue by recursive descent, and turns such a tree back into
 * indented text. The reading functions share one position in the input: each starts at the first
 * character of its construct and leaves the position just past it. The first failure records its
 * message and place, and every caller up to document() then gives up at once, so no partial tree
 * reaches the outside. The writer walks the tree the same way, appending to a single string.
 */
#include "config/strict_json.h"
#include "text/utf8.h"

#include <fmt/format.h>

namespace quillmoor {

namespace {

// The outermost value has depth 0 and each array or object adds one, so a value inside 128
// brackets is still read and one inside 129 is refused. The limit bounds the recursion and thus
// the stack a hostile or damaged nesting can use.
constexpr int kMaxDepth = 128;

class Parser {
 public:
  // Only a view of the input is held, so the bytes must outlive the parser; the resulting tree
  // owns copies of its texts.
  Parser(std::string_view in, size_t max_text) : in_(in), max_text_(max_text) {}

  std::expected<JsonValue, std::string> document() {
    JsonValue v;
    if (!value(v, 0)) return std::unexpected(error_);
    skip_ws();
    // A second value or stray text is an error here, which also catches what a prefix match leaves
    // over, such as the "x" of "truex".
    if (pos_ != in_.size()) return fail("trailing characters after the value");
    return v;
  }

 private:
  // Only the first call builds a message; later ones return the one already stored, so the most
  // precise cause survives the way up.
  std::unexpected<std::string> fail(std::string_view what) {
    if (error_.empty()) {
      size_t line = 1, col = 1;
      for (size_t i = 0; i < pos_ && i < in_.size(); ++i) {
        if (in_[i] == '\n') ++line, col = 1;
        else ++col;
      }
      error_ = fmt::format("{} at line {} column {}", what, line, col);
    }
    return std::unexpected(error_);
  }
  // Lets the functions that return bool record an error and leave in one statement.
  bool failed(std::string_view what) {
    fail(what);
    return false;
  }

  void skip_ws() {
    while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r'))
      ++pos_;
  }
  bool at_end() const { return pos_ >= in_.size(); }
  // Reads without a bounds check, so at_end() must have been ruled out first.
  char peek() const { return in_[pos_]; }

  bool literal(std::string_view word) {
    if (in_.substr(pos_, word.size()) != word) return failed("invalid literal");
    pos_ += word.size();
    return true;
  }

  // Fills a freshly made JsonValue, which is why the string case needs to set only the kind and
  // the text. The first character alone decides the type; no backtracking takes place.
  bool value(JsonValue& out, int depth) {
    skip_ws();
    if (at_end()) return failed("unexpected end of input");
    if (depth > kMaxDepth) return failed("nesting too deep");
    switch (peek()) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"':
        out.kind = JsonValue::Kind::String;
        return string(out.text);
      case 't':
        out = JsonValue::of_bool(true);
        return literal("true");
      case 'f':
        out = JsonValue::of_bool(false);
        return literal("false");
      case 'n':
        out = JsonValue::null();
        return literal("null");
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number(out);
        return failed("expected a value");
    }
  }

  // Returns false when not a single digit was there, which is how "1." and "1e" are refused.
  bool digits() {
    size_t start = pos_;
    while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  bool number(JsonValue& out) {
    size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (at_end()) return failed("invalid number");
    // A leading zero stands alone. For "012" the number ends after the 0, and the caller then
    // fails on the "12" where it expects a separator or the end.
    if (peek() == '0') {
      ++pos_;
    } else if (!digits()) {
      return failed("invalid number");
    }
    if (!at_end() && peek() == '.') {
      ++pos_;
      if (!digits()) return failed("invalid number");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!digits()) return failed("invalid number");
    }
    if (pos_ - start > max_text_) return failed("number too long");
    // The literal is kept as written instead of being converted, so no precision is lost and the
    // choice of a numeric type is left to the user of the tree.
    out = JsonValue::of_number(std::string(in_.substr(start, pos_ - start)));
    return true;
  }

  bool hex4(uint32_t& cp) {
    if (in_.size() - pos_ < 4) return failed("invalid escape");
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      char c = in_[pos_++];
      cp <<= 4;
      if (c >= '0' && c <= '9') cp |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') cp |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') cp |= static_cast<uint32_t>(c - 'A' + 10);
      else return failed("invalid escape");
    }
    return true;
  }

  bool string(std::string& out) {
    ++pos_;  // opening quote
    out.clear();
    for (;;) {
      if (at_end()) return failed("unterminated string");
      // Tested before each character and before the closing quote: a text of exactly the limit
      // passes, and a longer one stops at most one character past it. The length is that of the
      // decoded text, not of its escapes.
      if (out.size() > max_text_) return failed("string too long");
      // Where char is signed, bytes from 0x80 up would be negative and fail the control character
      // test below, hence the cast.
      unsigned char c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return failed("control character in string");
      if (c == '\\') {
        ++pos_;
        if (at_end()) return failed("unterminated string");
        char e = in_[pos_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            uint32_t cp = 0;
            if (!hex4(cp)) return false;
            // A low half may only come second; the branch below consumes it together with its high
            // half.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return failed("lone surrogate in escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              uint32_t low = 0;
              if (in_.substr(pos_, 2) != "\\u") return failed("lone surrogate in escape");
              pos_ += 2;
              if (!hex4(low)) return false;
              if (low < 0xDC00 || low > 0xDFFF) return failed("lone surrogate in escape");
              // Each half carries ten bits. For D83D and DE00 that is 0x10000 + (0x3D << 10) +
              // 0x200 = 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(out, cp);
            break;
          }
          default: return failed("invalid escape");
        }
        continue;
      }
      // The whole sequence is checked before it is copied, so the text stays valid UTF-8.
      size_t n = utf8_sequence_length(in_, pos_);
      if (n == 0) return failed("invalid UTF-8 in string");
      out.append(in_.data() + pos_, n);
      pos_ += n;
    }
  }

  bool array(JsonValue& out, int depth) {
    ++pos_;
    out = JsonValue::array();
    skip_ws();
    if (!at_end() && peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      JsonValue item;
      if (!value(item, depth + 1)) return false;
      out.items.push_back(std::move(item));
      skip_ws();
      if (at_end()) return failed("unterminated array");
      if (peek() == ',') {
        ++pos_;
        // Going round again demands another value, so the trailing comma of "[1,]" is refused with
        // "expected a value".
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      return failed("expected ',' or ']'");
    }
  }

  bool object(JsonValue& out, int depth) {
    ++pos_;
    out = JsonValue::object();
    skip_ws();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      // Also reached after a comma, where a closing brace is no key, so a trailing comma is
      // refused here as well.
      skip_ws();
      if (at_end() || peek() != '"') return failed("expected a key");
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (at_end() || peek() != ':') return failed("expected ':'");
      ++pos_;
      JsonValue item;
      if (!value(item, depth + 1)) return false;
      out.members.push_back(JsonMember{std::move(key), std::move(item)});
      skip_ws();
      if (at_end()) return failed("unterminated object");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      return failed("expected ',' or '}'");
    }
  }

  std::string_view in_;
  size_t max_text_;
  size_t pos_ = 0;
  std::string error_;
};

// Escapes only what JSON requires: the quote, the backslash and the control characters. Bytes from
// 0x80 up pass unchanged, so the text must already be valid UTF-8 for the reader to accept it
// again.
void append_string(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) out += fmt::format("\\u{:04x}", c);
        else out += ch;
    }
  }
  out += '"';
}

// The caller has already placed the cursor, after a key or an indent, so only the inner lines and
// the closing bracket are indented here. At level 1 the items of an array get four spaces and its
// closing bracket two.
void write_value(std::string& out, const JsonValue& v, int level) {
  auto indent = [&](int n) { out.append(static_cast<size_t>(n) * 2, ' '); };
  switch (v.kind) {
    case JsonValue::Kind::Null: out += "null"; break;
    case JsonValue::Kind::Bool: out += v.boolean ? "true" : "false"; break;
    // Written without a check, so a literal that is not valid JSON would spoil the whole output.
    case JsonValue::Kind::Number: out += v.text; break;
    case JsonValue::Kind::String: append_string(out, v.text); break;
    case JsonValue::Kind::Array:
      if (v.items.empty()) {
        out += "[]";
        break;
      }
      out += "[\n";
      for (size_t i = 0; i < v.items.size(); ++i) {
        indent(level + 1);
        write_value(out, v.items[i], level + 1);
        out += i + 1 < v.items.size() ? ",\n" : "\n";
      }
      indent(level);
      out += ']';
      break;
    case JsonValue::Kind::Object:
      if (v.members.empty()) {
        out += "{}";
        break;
      }
      out += "{\n";
      for (size_t i = 0; i < v.members.size(); ++i) {
        indent(level + 1);
        append_string(out, v.members[i].first);
        out += ": ";
        write_value(out, v.members[i].second, level + 1);
        out += i + 1 < v.members.size() ? ",\n" : "\n";
      }
      indent(level);
      out += '}';
      break;
  }
}

}  // namespace

std::expected<JsonValue, std::string> parse_json_strict(std::string_view bytes, size_t max_text_bytes) {
  return Parser(bytes, max_text_bytes).document();
}

std::string write_json_pretty(const JsonValue& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

}  // namespace quillmoor

// A strict JSON reader and a pretty writer for files the program owns.
// Reading keeps object members in file order, duplicates included, so the
// caller can refuse them; strings must be valid UTF-8; only whitespace may
// follow the value.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmoor {

struct JsonMember;

struct JsonValue {
  enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's content, or a number's literal as written
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;

  // Defined below JsonMember, which needs this type complete.
  static JsonValue null();
  static JsonValue of_bool(bool b);
  static JsonValue of_number(std::string literal);
  static JsonValue of_string(std::string s);
  static JsonValue array();
  static JsonValue object();
  JsonValue& add(std::string key, JsonValue value);
  JsonValue& push(JsonValue value);
  // A number written without fraction or exponent.
  bool is_integer_literal() const { return kind == Kind::Number && text.find_first_of(".eE") == std::string::npos; }
};

// An object's member; a struct of its own rather than a std::pair, which
// clang cannot instantiate over the still incomplete JsonValue.
struct JsonMember {
  std::string first;
  JsonValue second;
};

inline JsonValue JsonValue::null() { return {}; }
inline JsonValue JsonValue::of_bool(bool b) {
  JsonValue v;
  v.kind = Kind::Bool;
  v.boolean = b;
  return v;
}
inline JsonValue JsonValue::of_number(std::string literal) {
  JsonValue v;
  v.kind = Kind::Number;
  v.text = std::move(literal);
  return v;
}
inline JsonValue JsonValue::of_string(std::string s) {
  JsonValue v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}
inline JsonValue JsonValue::array() {
  JsonValue v;
  v.kind = Kind::Array;
  return v;
}
inline JsonValue JsonValue::object() {
  JsonValue v;
  v.kind = Kind::Object;
  return v;
}
inline JsonValue& JsonValue::add(std::string key, JsonValue value) {
  members.push_back(JsonMember{std::move(key), std::move(value)});
  return *this;
}
inline JsonValue& JsonValue::push(JsonValue value) {
  items.push_back(std::move(value));
  return *this;
}

// A string or number longer than `max_text_bytes`, or nesting deeper than 128,
// is an error: the reader's work stays proportional to a sane file.
std::expected<JsonValue, std::string> parse_json_strict(std::string_view bytes, size_t max_text_bytes = SIZE_MAX);

// Two spaces per level, "key": value, empty arrays and objects as [] and {},
// no line break at the end. Number literals are written as they are held.
std::string write_json_pretty(const JsonValue& value);


}  // namespace quillmoor

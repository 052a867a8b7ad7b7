#include "platform/child_locale.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quillmoor::platform {

namespace {

constexpr std::string_view kUtf8Locale = "C.UTF-8";

// The value of NAME, or none when absent or empty (an empty value counts as
// unset for the C library).
const std::string* value_of(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& entry : env)
    if (entry.size() > name.size() + 1 && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
      return &entry;
  return nullptr;
}

bool names_utf8(std::string_view entry) {
  const size_t dot = entry.find('.', entry.find('='));
  if (dot == std::string_view::npos) return false;
  std::string codeset;
  for (char c : entry.substr(dot + 1)) {
    if (c == '@') break;
    if (c != '-' && c != '_') codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return codeset == "utf8";
}

// The variable whose value decides the character set.
std::string_view deciding_variable(const std::vector<std::string>& env) {
  for (std::string_view name : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (value_of(env, name)) return name;
  return {};
}

}  // namespace

bool environment_selects_utf8(const std::vector<std::string>& env) {
  const std::string_view name = deciding_variable(env);
  return !name.empty() && names_utf8(*value_of(env, name));
}

std::vector<std::string> with_utf8_character_set(std::vector<std::string> env) {
  if (environment_selects_utf8(env)) return env;
  // LANG only sets the default: LC_CTYPE overrides it and keeps the rest.
  std::string_view name = deciding_variable(env);
  if (name.empty() || name == "LANG") name = "LC_CTYPE";
  const std::string prefix = std::string(name) + "=";
  std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
  env.push_back(prefix + std::string(kUtf8Locale));
  return env;
}

}  // namespace quillmoor::platform

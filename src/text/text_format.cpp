#include "text/text_format.h"

#include <algorithm>

#include "text/utf8.h"

#include <cmath>
#include <fmt/format.h>

namespace quillmoor {

std::string format_size(uint64_t bytes) {
  static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    ++unit;
  }
  if (value == std::floor(value)) return fmt::format("{:.0f} {}", value, units[unit]);
  return fmt::format("{:.2f} {}", value, units[unit]);
}

std::string shown_name(std::string_view name) {
  auto is_control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
  if (std::none_of(name.begin(), name.end(), [&](char c) { return is_control(static_cast<unsigned char>(c)); }))
    return std::string(name);
  std::string out;
  out.reserve(name.size() + 8);
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (!is_control(c)) out.push_back(ch);
    else append_utf8(out, c == 0x7F ? char32_t(0x2421) : char32_t(0x2400 + c));
  }
  return out;
}

}  // namespace quillmoor

/*
 * Turns a Windows file time into local date and time text, or an empty string when the conversion
 * fails.
 */
#include "entries/entry_time.h"

#include <ctime>

#include <fmt/format.h>

namespace quillmoor {

std::string format_file_time(FileTime time) {
  // 100 ns ticks since 1601; floor division keeps times before 1970 right
  int64_t ticks = time - kUnixEpochAsFileTime;
  int64_t seconds = ticks / 10'000'000;
  // Division truncates toward zero: -1 tick gives 0 seconds, remainder -1, so this corrects it to
  // -1.
  if (ticks % 10'000'000 < 0) --seconds;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                     local.tm_hour, local.tm_min);
}

}  // namespace quillmoor

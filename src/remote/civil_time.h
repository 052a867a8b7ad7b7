// Calendar dates of server listings as file times (proleptic Gregorian, UTC).
#pragma once

#include <cstdint>
#include <optional>

#include "entries/entry_time.h"

namespace quillmoor::civil {

inline bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

inline int days_in_month(int64_t y, unsigned m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

inline bool valid_date(int64_t y, unsigned m, unsigned d) { return d >= 1 && static_cast<int>(d) <= days_in_month(y, m); }

// Days since 1970-01-01; the day of the month is added as it is, so day 0 or
// 40 count on from the month's start. Years within +-10^12 never overflow.
inline int64_t days_from_civil(int64_t y, unsigned m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

inline constexpr int64_t kMaxFileTimeSeconds = (INT64_MAX - kUnixEpochAsFileTime) / 10'000'000;

// None when the seconds lie outside what a file time holds.
inline std::optional<FileTime> file_time(int64_t unix_seconds) {
  const int64_t min_seconds = -(kUnixEpochAsFileTime / 10'000'000);
  if (unix_seconds < min_seconds || unix_seconds > kMaxFileTimeSeconds) return std::nullopt;
  return file_time_from_unix(unix_seconds, 0);
}

inline int64_t year_of(int64_t unix_seconds) {
  int64_t z = (unix_seconds >= 0 ? unix_seconds : unix_seconds - 86399) / 86400 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return yoe + era * 400 + (m <= 2);
}

}  // namespace quillmoor::civil

/*
 * Turns the real-time clock into local calendar fields in two ways. The ordinary path asks the C
 * library and keeps the UTC offset it found in an atomic. The signal path adds that offset and
 * does the calendar arithmetic itself, since localtime_r may take locks; until an offset is stored
 * it yields UTC.
 */
#include "platform/local_time.h"

#include <atomic>
#include <cstdint>
#include <ctime>

namespace quillmoor::platform {

namespace {

std::atomic<long> g_utc_offset{0};
std::atomic<bool> g_offset_known{false};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t z, int& y, int& m, int& d) {
  // Counts from 0000-03-01, so a leap day ends its year. Day 0 becomes 719468: era 4, yoe 369, doy
  // 306, hence 1 January 1970.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a March-based year, so they take the next civil year.
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

}  // namespace

LocalTime local_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  time_t secs = ts.tv_sec;
  ::localtime_r(&secs, &tm);
  g_utc_offset.store(tm.tm_gmtoff, std::memory_order_relaxed);
  g_offset_known.store(true, std::memory_order_release);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                   static_cast<int>(ts.tv_nsec / 1000000)};
}

LocalTime local_now_signal_safe() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  int64_t local = static_cast<int64_t>(ts.tv_sec) + g_utc_offset.load(std::memory_order_relaxed);
  // Rounds down, keeping rest within 0..86399 before 1970 too: -1 gives day -1, 23:59:59.
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t rest = local - days * 86400;
  LocalTime t;
  civil_from_days(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return t;
}

}  // namespace quillmoor::platform

/*
 * Decides an archive's kind from its file name, normalises stored entry names, converts between
 * Unix, DOS and FILETIME timestamps, and supplies the messages the archive code shows. The
 * conversions use integer calendar arithmetic in both directions and involve no time zone.
 * Converting to FILETIME yields nothing for values out of range, while converting to DOS time
 * falls back to a fixed date.
 */
#include "archive/archive_kind.h"

#include <cstring>
#include <fmt/format.h>

#include "platform/errno_text.h"
#include "entries/paths.h"
#include "quillops/operation.h"

namespace quillmoor {

std::string archive_extension(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "..") return {};
  size_t dot = name.rfind('.');
  // A dot in first place marks a hidden file, not an extension: ".zip" gives nothing, while
  // "a.tar.ZIP" gives "zip".
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  // Lowers ASCII letters only, so the result does not depend on the locale.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Looks at the name alone; the file is not opened and need not exist.
ArchiveKind archive_kind(const std::filesystem::path& path) {
  std::string ext = archive_extension(path);
  if (ext == "7z") return ArchiveKind::SevenZip;
  if (ext == "zip") return ArchiveKind::Zip;
  return ArchiveKind::Unsupported;
}

namespace {

std::string backslashes_to_slashes(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, which puts the leap day at the end of the year; January and February
  // belong to the year before.
  y -= m <= 2;
  // Rounds down for negative years too, so the year within the 400-year era stays between 0 and
  // 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and the last term moves day zero to 1970-01-01. For 2000-03-01 the era
  // is 5 and the day within it 0, giving 730485 - 719468 = 11017.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, with the same March-based years and 400-year eras.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365; without that, the last days of an era would
  // land in the wrong year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are numbered from March = 0. Day 306 gives month 10, which becomes January, day 1, and
  // the year then moves up by one.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The Unix epoch counted in 100 ns units from 1601: 11644473600 seconds times 10000000.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;
}  // namespace

// Trimming comes before the backslashes are converted, so a backslash at the end survives as a
// slash: "dir\" becomes "dir/". The 7z version trims both kinds and gives "dir". Names must go
// through the version for their format before they are compared.
std::string normalise_zip_name(std::string_view stored) {
  return backslashes_to_slashes(trim_chars(stored, "/"));
}

std::string normalise_7z_name(std::string_view stored) {
  return backslashes_to_slashes(trim_chars(stored, "/\\"));
}

std::optional<uint64_t> dos_time_to_file_time(uint16_t date, uint16_t time) {
  // The date packs seven bits of year from 1980, four of month and five of day: 0x585D is 44, 2
  // and 29, or 2024-02-29.
  const int64_t year = 1980 + (date >> 9);
  const unsigned month = (date >> 5) & 15, day = date & 31;
  // Seconds are stored halved, so a field of 30 or 31 means 60 or 62 and is refused below.
  const unsigned hour = time >> 11, minute = (time >> 5) & 63, second = 2 * (time & 31);
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes the table of days.
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  unsigned month_days = kDays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
  if (day > month_days || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return kFileTimeUnixEpoch + static_cast<uint64_t>(seconds) * 10000000ULL;
}

std::optional<uint64_t> unix_to_file_time(int64_t seconds, int64_t nanoseconds) {
  // Representable range: 1601-01-01 up to (but excluding) 2^63 intervals.
  constexpr int64_t kMinSeconds = -11644473600LL;
  // One second is held back so that the largest fraction added to the last allowed second still
  // stays below 2^63.
  constexpr int64_t kMaxSeconds = (INT64_MAX / 10000000LL) - 11644473600LL - 1;
  if (seconds < kMinSeconds || seconds > kMaxSeconds || nanoseconds < 0 || nanoseconds >= 1000000000)
    return std::nullopt;
  // Fractions finer than 100 ns are dropped: 250 ns adds 2 units. The range check above keeps the
  // subtraction and the product from overflowing.
  return static_cast<uint64_t>(seconds - kMinSeconds) * 10000000ULL + static_cast<uint64_t>(nanoseconds / 100);
}

void unix_to_dos_time(int64_t seconds, uint16_t& date, uint16_t& time) {
  // Rounds down for times before 1970, so the remainder is never negative: -1 gives day -1 and
  // second 86399.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rem = seconds - days * 86400;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  // Seven bits hold the years 1980 to 2107. Any other year is replaced whole by the earliest DOS
  // date at midnight, because month and day may not be zero.
  if (y < 1980 || y > 2107) {
    date = (1 << 5) | 1;  // 1980-01-01
    time = 0;
    return;
  }
  unsigned hour = static_cast<unsigned>(rem / 3600), minute = static_cast<unsigned>(rem / 60 % 60),
           second = static_cast<unsigned>(rem % 60);
  date = static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  // Halving loses odd seconds: 59 is stored as 29 and reads back as 58.
  time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

std::string system_error_text(int err) {
  return platform::errno_text_and_code(err);
}

// The zip_ messages are fixed English text, unlike the text_ functions below, which hand an
// English and a French wording to ltext.
std::string zip_io_error(std::string_view detail) { return fmt::format("i/o error: {}", detail); }
std::string zip_invalid_archive(std::string_view detail) { return fmt::format("invalid Zip archive: {}", detail); }
std::string zip_unsupported(std::string_view detail) { return fmt::format("unsupported Zip archive: {}", detail); }
std::string zip_method_not_supported(uint16_t method) {
  return fmt::format("compression method not supported: {}", method);
}

using quillops::ltext;

std::string text_unsupported_for_browsing() {
  return ltext("Unsupported archive format for browsing (zip or 7z only).",
               "Format d'archive non pris en charge pour la navigation (zip ou 7z uniquement).");
}
std::string text_unsupported_format() {
  return ltext("Unsupported archive format.", "Format d'archive non pris en charge.");
}
std::string text_unsupported_zip_or_7z() {
  return ltext("Unsupported archive format (zip or 7z only).",
               "Format d'archive non pris en charge (zip ou 7z uniquement).");
}
std::string text_unsafe_entry_path() {
  return ltext("Unsafe entry path (ignored).", "Chemin d'entree non sur (ignore).");
}
std::string text_symlink_refused() {
  return ltext("A symbolic link is in the way; it was not followed.",
               "Un lien symbolique est sur le chemin ; il n'a pas ete suivi.");
}
std::string text_not_regular_file() { return ltext("Not a regular file", "Pas un fichier ordinaire"); }
std::string text_extraction_title() { return ltext("Extraction in progress", "Extraction en cours"); }
std::string text_compression_title() { return ltext("Compression in progress", "Compression en cours"); }

}  // namespace quillmoor

/*
 * Turns the text of an FTP directory answer into RemoteEntry rows. ftp_parse_listing cuts the text
 * into lines and hands each to ftp_list_entry, which takes the result of the first parser that
 * accepts the line; a line that none accepts is dropped without an error. The parsers walk the
 * line with a Cursor and send the date parts they find through utc_time, which refuses impossible
 * dates. No state outlives a call, and the current time comes in as an argument.
 */
#include "remote/ftp_listing.h"

#include <array>
#include <cctype>

#include "entries/paths.h"
#include "remote/civil_time.h"

namespace quillmoor {

namespace {

// A cursor over one line; every reader either consumes what it matched or
// leaves the position alone.
struct Cursor {
  std::string_view s;
  // Stays at or below s.size(): the readers advance only while done() is false or after a match,
  // and substr would throw beyond the end.
  size_t at = 0;

  bool done() const { return at >= s.size(); }
  static bool blank(char c) { return c == ' ' || c == '\t'; }
  bool blanks() {
    size_t start = at;
    while (!done() && blank(s[at])) ++at;
    return at > start;
  }
  std::string_view word() {
    size_t start = at;
    while (!done() && !blank(s[at])) ++at;
    return s.substr(start, at - start);
  }
  // `min` to `max` decimal digits.
  std::optional<uint64_t> digits(size_t min, size_t max) {
    // Stops after `max` digits even when more follow, so the caller must test what comes next: for
    // "2024", digits(1, 2) gives 20 and leaves "24".
    size_t start = at;
    uint64_t v = 0;
    while (!done() && at - start < max && std::isdigit(static_cast<unsigned char>(s[at]))) {
      unsigned d = static_cast<unsigned>(s[at] - '0');
      // Tested before multiplying, so v * 10 + d cannot wrap: 18446744073709551615 still passes,
      // and one more is refused with the cursor put back.
      if (v > (UINT64_MAX - d) / 10) {
        at = start;
        return std::nullopt;
      }
      v = v * 10 + d;
      ++at;
    }
    if (at - start < min) {
      at = start;
      return std::nullopt;
    }
    return v;
  }
  bool literal(std::string_view text) {
    if (s.substr(at, text.size()) != text) return false;
    at += text.size();
    return true;
  }
  std::string_view rest() const { return done() ? std::string_view{} : s.substr(at); }
};

std::optional<unsigned> month_number(std::string_view abbrev) {
  static constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  if (abbrev.size() != 3) return std::nullopt;
  std::string lower;
  for (char c : abbrev) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (unsigned i = 0; i < kMonths.size(); ++i)
    if (lower == kMonths[i]) return i + 1;
  return std::nullopt;
}

// Second 60 is let through for leap seconds and simply adds up: 23:59:60 becomes 00:00:00 of the
// next day.
std::optional<FileTime> utc_time(int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
  if (!civil::valid_date(y, mo, d) || h > 23 || mi > 59 || s > 60) return std::nullopt;
  return civil::file_time(civil::days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s);
}

constexpr int64_t kFutureSlack = 15'552'000;  // 180 days

// Reads mode, link count, owner, group, size, month, day, time or year, then the name, as in
// "-rw-r--r-- 1 user staff 120 Jan 5 09:30 a b.txt". The name is all the text left, so it may hold
// blanks.
std::optional<RemoteEntry> unix_form(std::string_view line, int64_t now_unix) {
  Cursor c{line};
  if (line.size() < 10) return std::nullopt;
  const char type = line[0];
  if (type != '-' && type != 'd' && type != 'l') return std::nullopt;
  for (size_t i = 1; i < 10; ++i)
    if (std::string_view("-rwxsStT").find(line[i]) == std::string_view::npos) return std::nullopt;
  c.at = 10;
  if (!c.blanks() || !c.digits(1, SIZE_MAX) || !c.blanks()) return std::nullopt;
  if (c.word().empty() || !c.blanks() || c.word().empty() || !c.blanks()) return std::nullopt;  // owner, group
  auto size = c.digits(1, 20);
  if (!size || !c.blanks()) return std::nullopt;
  auto month = month_number(c.word());
  if (!month || !c.blanks()) return std::nullopt;
  auto day = c.digits(1, 2);
  if (!day || !c.blanks()) return std::nullopt;

  std::optional<FileTime> when;
  // Both forms of the last date column start with digits, so an hour is tried first and undone if
  // no colon follows: "2023" reads as hour 20, then the cursor returns here and takes four digits.
  size_t mark = c.at;
  auto hour = c.digits(1, 2);
  if (hour && c.literal(":")) {
    auto minute = c.digits(1, 2);
    if (!minute) return std::nullopt;
    const int64_t year = civil::year_of(now_unix);
    when = utc_time(year, *month, static_cast<unsigned>(*day), static_cast<unsigned>(*hour),
                    static_cast<unsigned>(*minute), 0);
    // Seconds since 1970, despite the name: FileTime counts steps of 100 nanoseconds, hence the
    // division by 10'000'000.
    const int64_t this_year = when ? (*when - kUnixEpochAsFileTime) / 10'000'000 : 0;
    // A date written with a time carries no year, so one more than 180 days ahead is put in the
    // year before: read on 10 January 2024, "Dec 31 23:59" would lie 356 days ahead and becomes
    // 2023. An empty `when` takes the same path, so "Feb 29" read in 2025 becomes 2024.
    if (!when || this_year - now_unix > kFutureSlack)
      when = utc_time(year - 1, *month, static_cast<unsigned>(*day), static_cast<unsigned>(*hour),
                      static_cast<unsigned>(*minute), 0);
  } else {
    c.at = mark;
    auto year = c.digits(4, 4);
    if (!year) return std::nullopt;
    when = utc_time(static_cast<int64_t>(*year), *month, static_cast<unsigned>(*day), 0, 0, 0);
  }
  if (!when || !c.blanks()) return std::nullopt;
  std::string_view name = c.rest();
  if (name.empty()) return std::nullopt;
  if (type == 'l') {
    // Cut at the first arrow: "latest -> v2" gives "latest". Other types keep an arrow as part of
    // the name.
    if (size_t arrow = name.find(" -> "); arrow != std::string_view::npos) name = name.substr(0, arrow);
  }
  // A link lists as a file, whatever it points to (the line describes the
  // link itself).
  return RemoteEntry{std::string(name), *size, when, type == 'd', type == 'l'};
}

// Reads month-day-year, a twelve-hour clock, then a folder mark or a size, then the name, as in
// "01-31-24 02:05PM 1,234 a.txt". Commas in the size are skipped, but at least one digit is
// required.
std::optional<RemoteEntry> dos_form(std::string_view line) {
  Cursor c{line};
  auto mo = c.digits(2, 2);
  if (!mo || !c.literal("-")) return std::nullopt;
  auto d = c.digits(2, 2);
  if (!d || !c.literal("-")) return std::nullopt;
  auto yy = c.digits(2, 2);
  if (!yy || !c.blanks()) return std::nullopt;
  auto h = c.digits(2, 2);
  if (!h || !c.literal(":")) return std::nullopt;
  auto mi = c.digits(2, 2);
  if (!mi) return std::nullopt;
  c.blanks();
  bool pm = false;
  if (c.literal("PM")) pm = true;
  else if (!c.literal("AM")) return std::nullopt;
  if (!c.blanks()) return std::nullopt;

  bool is_dir = false;
  uint64_t size = 0;
  if (c.literal("<DIR>")) {
    is_dir = true;
  } else {
    std::string_view digits_commas = c.word();
    bool any_digit = false;
    for (char ch : digits_commas) {
      if (ch == ',') continue;
      if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
      unsigned dv = static_cast<unsigned>(ch - '0');
      if (size > (UINT64_MAX - dv) / 10) return std::nullopt;
      size = size * 10 + dv;
      any_digit = true;
    }
    if (!any_digit) return std::nullopt;
  }
  if (!c.blanks()) return std::nullopt;
  std::string_view name = c.rest();
  if (name.empty() || *h < 1 || *h > 12) return std::nullopt;
  // The remainder turns 12 into 0 before the afternoon is added: 12:15AM is hour 0, 12:15PM is 12
  // and 02:05PM is 14.
  const unsigned hour24 = static_cast<unsigned>(*h % 12 + (pm ? 12 : 0));
  // Two-digit years pivot at 68: 68 is 2068 and 69 is 1969.
  const int64_t year = *yy <= 68 ? 2000 + static_cast<int64_t>(*yy) : 1900 + static_cast<int64_t>(*yy);
  auto when = utc_time(year, static_cast<unsigned>(*mo), static_cast<unsigned>(*d), hour24,
                       static_cast<unsigned>(*mi), 0);
  if (!when) return std::nullopt;
  return RemoteEntry{std::string(name), is_dir ? 0 : size, when, is_dir};
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// RFC 3659 time-val: 14 digits, an optional fraction.
std::optional<FileTime> facts_time(std::string_view v) {
  if (size_t dot = v.find('.'); dot != std::string_view::npos) {
    std::string_view fraction = v.substr(dot + 1);
    if (fraction.empty()) return std::nullopt;
    for (char ch : fraction)
      if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
    v = v.substr(0, dot);
  }
  Cursor c{v};
  // The declarators are evaluated from left to right, so their order is the layout of the text;
  // done() then refuses a fifteenth digit.
  auto y = c.digits(4, 4), mo = c.digits(2, 2), d = c.digits(2, 2), h = c.digits(2, 2), mi = c.digits(2, 2),
       s = c.digits(2, 2);
  if (!y || !mo || !d || !h || !mi || !s || !c.done()) return std::nullopt;
  return utc_time(static_cast<int64_t>(*y), static_cast<unsigned>(*mo), static_cast<unsigned>(*d),
                  static_cast<unsigned>(*h), static_cast<unsigned>(*mi), static_cast<unsigned>(*s));
}

struct FactsRow {
  RemoteEntry entry;
  bool names_a_listed_folder = false;  // cdir / pdir
};

std::optional<FactsRow> facts_form(std::string_view line) {
  const size_t space = line.find(' ');
  // The facts must end with a semicolon just before the first space. This also means that
  // find(';') below succeeds in each round, so semi + 1 is a real position and the loop ends.
  if (space == std::string_view::npos || space == 0 || line[space - 1] != ';') return std::nullopt;
  std::string_view facts = line.substr(0, space);
  std::string_view name = line.substr(space + 1);
  if (name.empty()) return std::nullopt;

  // Defaults for facts the server left out: a file of size 0 dated at the start of Unix time.
  FactsRow row{RemoteEntry{std::string(name), 0, file_time_from_unix(0, 0), false}};
  while (!facts.empty()) {
    const size_t semi = facts.find(';');
    std::string_view fact = facts.substr(0, semi);
    facts.remove_prefix(semi + 1);
    const size_t eq = fact.find('=');
    // A fact without a key or an equals sign rejects the whole line, while an unknown key is
    // skipped.
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    std::string_view key = fact.substr(0, eq), value = fact.substr(eq + 1);
    if (iequals(key, "type")) {
      if (iequals(value, "dir")) row.entry.is_dir = true;
      if (iequals(value, "cdir") || iequals(value, "pdir")) row.entry.is_dir = row.names_a_listed_folder = true;
    } else if (iequals(key, "size")) {
      Cursor c{value};
      auto size = c.digits(1, 20);
      if (!size || !c.done()) return std::nullopt;
      row.entry.size = *size;
    } else if (iequals(key, "modify")) {
      auto when = facts_time(value);
      if (!when) return std::nullopt;
      row.entry.modified = when;
    }
  }
  return row;
}

}  // namespace

std::optional<RemoteEntry> ftp_list_entry(std::string_view line, int64_t now_unix) {
  if (auto e = unix_form(line, now_unix)) return e;
  if (auto e = dos_form(line)) return e;
  // The folder being listed and its parent are no entries of it.
  if (auto row = facts_form(line); row && !row->names_a_listed_folder) return std::move(row->entry);
  return std::nullopt;
}

ServerListing ftp_parse_listing(std::string_view text, int64_t now_unix) {
  ServerListing out;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view raw = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (raw.empty()) continue;
    if (auto entry = ftp_list_entry(utf8_lossy(raw), now_unix)) out.add(std::move(*entry));
  }
  return out;
}

bool ftp_listing_names_itself(std::string_view text, int64_t now_unix) {
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view raw = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // ftp_list_entry has already dropped cdir rows, so a facts listing counts only if it gives "."
    // the plain type dir.
    if (auto entry = ftp_list_entry(raw, now_unix); entry && entry->is_dir && entry->name == ".") return true;
  }
  return false;
}

}  // namespace quillmoor

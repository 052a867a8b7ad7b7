#include "archive/sevenzip_listing.h"

#include <fmt/format.h>

#include "platform/child_process.h"

namespace quillmoor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProgram = "7zz";

std::optional<uint64_t> parse_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

std::optional<uint32_t> parse_crc(std::string_view s) {
  if (s.size() != 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

}  // namespace

platform::ChildStart seven_zip_start(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(kProgram));
  platform::ChildStart start{std::move(args)};
  start.search_path = true;  // children run in a UTF-8 character set (platform)
  start.env = {"TZ=UTC0"};   // the listing prints times in the local zone
  return start;
}

std::string seven_zip_missing_text(const std::string& err) {
  return fmt::format("7-Zip (7zz, package 7zip) cannot be started: {}", err);
}

std::vector<SevenZipListedEntry> parse_7zz_listing(std::string_view out) {
  std::vector<SevenZipListedEntry> entries;
  // The archive's own properties come first, up to the "----------" line.
  size_t pos = out.find("\n----------\n");
  if (pos == std::string_view::npos) return entries;
  pos += 12;
  std::optional<SevenZipListedEntry> cur;
  auto flush = [&] {
    if (cur) entries.push_back(std::move(*cur));
    cur.reset();
  };
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string_view::npos) end = out.size();
    std::string_view line = out.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) {
      flush();
      continue;
    }
    size_t eq = line.find(" = ");
    std::string_view key = eq == std::string_view::npos ? line : line.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 3);
    if (eq == std::string_view::npos && line.ends_with(" =")) key = line.substr(0, line.size() - 2);
    if (key == "Path") {
      flush();
      cur.emplace();
      cur->name = std::string(value);
    } else if (!cur) {
      continue;
    } else if (key == "Size") {
      cur->size = parse_u64(value).value_or(0);
    } else if (key == "Modified") {
      cur->modified = parse_7zz_time(value);
    } else if (key == "CRC") {
      cur->crc = parse_crc(value);
    } else if (key == "Block") {
      cur->block = std::string(value);
    } else if (key == "Folder") {
      cur->is_dir = value == "+";
    } else if (key == "Attributes") {
      cur->is_dir = cur->is_dir || value.starts_with('D');
    }
  }
  flush();
  return entries;
}

std::optional<uint64_t> parse_7zz_time(std::string_view t) {
  // YYYY-MM-DD hh:mm:ss, then an optional fraction of up to 7 digits.
  if (t.size() < 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':') return std::nullopt;
  auto num = [&](size_t at, size_t len) { return parse_u64(t.substr(at, len)); };
  auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), s = num(17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 || *s > 60)
    return std::nullopt;
  uint64_t ticks = 0;
  if (t.size() > 19) {
    if (t[19] != '.' || t.size() > 27) return std::nullopt;
    std::string frac(t.substr(20));
    frac.resize(7, '0');
    auto f = parse_u64(frac);
    if (!f) return std::nullopt;
    ticks = *f;
  }
  // Days from 1601-01-01 in the proleptic Gregorian calendar.
  int64_t yy = static_cast<int64_t>(*y) - (*mo <= 2 ? 1 : 0);
  const int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  const int64_t yoe = yy - era * 400;
  const int64_t mp = (static_cast<int64_t>(*mo) + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + static_cast<int64_t>(*d) - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days_1970 = era * 146097 + doe - 719468;
  const int64_t days = days_1970 + 134774;
  if (days < 0) return std::nullopt;
  const uint64_t seconds = static_cast<uint64_t>(days) * 86400 + *h * 3600 + *mi * 60 + *s;
  if (seconds > (uint64_t{1} << 63) / 10000000 - 1) return std::nullopt;
  return seconds * 10000000 + ticks;
}

std::string describe_7zz_failure(std::string_view err, int exit_code) {
  // "ERROR: x.7z : Cannot open encrypted archive. Wrong password?", or
  // "Open ERROR: Cannot open the file as [7z] archive" with the reasons
  // under "ERRORS:" ("Is not archive", "Unexpected end of archive").
  std::string main;
  std::vector<std::string> reasons;
  bool in_reasons = false;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string_view::npos) end = err.size();
    std::string_view line = err.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.starts_with("Open ERROR: ")) {
      main = line.substr(12);
      in_reasons = false;
    } else if (line.starts_with("ERROR: ")) {
      std::string_view rest = line.substr(7);
      size_t sep = rest.rfind(" : ");
      std::string_view what = sep == std::string_view::npos ? rest : rest.substr(sep + 3);
      // "ERROR: x.7z : x.7z" names only the archive; the next line says why.
      bool names_archive = sep != std::string_view::npos && rest.substr(0, sep) == what;
      if (main.empty() && !names_archive) main = what;
      in_reasons = false;
    } else if (line == "ERRORS:" || line == "System ERROR:") {
      in_reasons = true;
    } else if (in_reasons && reasons.size() < 4) {
      reasons.emplace_back(line);
    }
  }
  if (main.empty() && !reasons.empty()) {
    main = reasons.front();
    reasons.erase(reasons.begin());
  }
  if (main.empty()) return fmt::format("7-Zip cannot read the archive (exit code {})", exit_code);
  std::erase(reasons, main);
  if (reasons.empty()) return main;
  std::string text = main + " (";
  for (size_t i = 0; i < reasons.size(); ++i) text += (i ? ", " : "") + reasons[i];
  return text + ")";
}

std::expected<std::vector<SevenZipListedEntry>, std::string> list_7z_with_7zz(const fs::path& archive,
                                                                              std::string_view password) {
  auto start = seven_zip_start({"l", "-slt", "-sccUTF-8", "-p" + std::string(password), "--", archive.string()});
  auto ran = platform::run_child_captured_as(std::move(start));
  if (!ran) return std::unexpected(seven_zip_missing_text(ran.error()));
  if (ran->exit_code != 0 || ran->out.find("\n----------\n") == std::string::npos)
    return std::unexpected(describe_7zz_failure(ran->err, ran->exit_code));
  return parse_7zz_listing(ran->out);
}

}  // namespace quillmoor

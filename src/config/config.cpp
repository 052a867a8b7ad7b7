// Reading follows the file's rules strictly: any error makes the whole file
// unreadable. Such a file is renamed aside before anything could replace it.
#include "config/config.h"

#include <array>
#include <fmt/format.h>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <span>

#include "diagnostics/log.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "quillops/rename_noreplace.h"
#include "config/strict_json.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

using Kind = JsonValue::Kind;
using Status = std::expected<void, std::string>;

// In these tables the position of a name is the numeric value of its enumerator: read_enum casts
// the index to the enum and enum_value indexes by the value. The names are also the file format,
// so renaming one makes files that hold the old name fail with an unknown variant, and with it the
// whole file.
constexpr std::array<const char*, 2> kThemeNames{"Dark", "Light"};
constexpr std::array<const char*, 2> kLangNames{"Fr", "En"};
constexpr std::array<const char*, 3> kViewModeNames{"List", "Icons", "LargeIcons"};
constexpr std::array<const char*, 4> kSortColumnNames{"Name", "Extension", "Size", "Modified"};
constexpr std::array<const char*, 2> kSortOrderNames{"Asc", "Desc"};
constexpr std::array<const char*, 2> kPaneSideNames{"Left", "Right"};
constexpr std::array<const char*, 3> kProtocolNames{"Ftp", "Sftp", "WebDav"};

std::unexpected<std::string> err(std::string text) { return std::unexpected(std::move(text)); }

// Builds the path to a faulty value from the inside out, one level per caller. A bad path in the
// first tab becomes "path: expected a string", then "[0]: path: expected a string", then "tabs[0]:
// path: expected a string"; the check for '[' is what leaves out the colon between "tabs" and its
// index.
std::string prefixed(std::string_view where, const std::string& problem) {
  if (problem.empty() || problem.front() == '[') return std::string(where) + problem;
  return std::string(where) + ": " + problem;
}

std::string format_f32(float value);

// ---- reading --------------------------------------------------------------

struct Field {
  // Matched against the keys in object form. In array form the place in the table decides instead,
  // so the order of a table is part of the format and a new field belongs at its end.
  const char* name;
  // A missing field that is not required leaves its target untouched, so the target must hold the
  // wanted default before read_record runs.
  bool required;
  // Stores the value straight into the record being read, through a captured reference. A failure
  // can therefore leave a record half filled, and callers drop it in that case.
  std::function<Status(const JsonValue&)> read;
};

// A record from an object (keys in any order, unknown keys skipped, a key
// twice refused) or from an array of its values in key order.
Status read_record(const JsonValue& v, std::span<const Field> fields) {
  // Serves two checks: a key found twice in object form, and required fields that never came in
  // either form.
  std::vector<bool> seen(fields.size(), false);
  if (v.kind == Kind::Object) {
    for (const auto& [key, value] : v.members) {
      size_t i = 0;
      while (i < fields.size() && key != fields[i].name) ++i;
      if (i == fields.size()) continue;
      if (seen[i]) return err(fmt::format("duplicate field `{}`", key));
      seen[i] = true;
      if (auto r = fields[i].read(value); !r) return err(prefixed(key, r.error()));
    }
  } else if (v.kind == Kind::Array) {
    // Fewer values than fields are accepted here. For a tab, ["/home", "Name", "Asc"] fills the
    // first three fields and leaves pinned at false, while ["/home", "Name"] fails below on the
    // missing sort_order.
    if (v.items.size() > fields.size()) return err("too many values in array form");
    for (size_t i = 0; i < v.items.size(); ++i) {
      seen[i] = true;
      if (auto r = fields[i].read(v.items[i]); !r) return err(prefixed(fields[i].name, r.error()));
    }
  } else {
    return err("expected an object or an array");
  }
  for (size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && fields[i].required) return err(fmt::format("missing field `{}`", fields[i].name));
  return {};
}

// Accepts a name either as a plain string or as an object whose single key is the name with a null
// value, so "Dark" and {"Dark": null} read alike. Case matters: "dark" is an unknown variant.
template <typename E, size_t N>
std::expected<E, std::string> read_enum(const JsonValue& v, const std::array<const char*, N>& names) {
  const std::string* text = nullptr;
  if (v.kind == Kind::String) text = &v.text;
  else if (v.kind == Kind::Object && v.members.size() == 1 && v.members[0].second.kind == Kind::Null)
    text = &v.members[0].first;
  if (!text) return err("expected a variant name");
  for (size_t i = 0; i < N; ++i)
    if (*text == names[i]) return static_cast<E>(i);
  return err(fmt::format("unknown variant `{}`", *text));
}

// Like the other *_into helpers, returns a reader that keeps a reference to its target, so the
// reader must not outlive the record. The Field tables meet this by being local to the function
// that runs them. The target is assigned only once the value has been accepted.
template <typename E, size_t N>
auto enum_into(E& out, const std::array<const char*, N>& names) {
  return [&out, &names](const JsonValue& v) -> Status {
    auto e = read_enum<E>(v, names);
    if (!e) return err(e.error());
    out = *e;
    return {};
  };
}

auto bool_into(bool& out) {
  return [&out](const JsonValue& v) -> Status {
    if (v.kind != Kind::Bool) return err("expected true or false");
    out = v.boolean;
    return {};
  };
}

auto string_into(std::string& out) {
  return [&out](const JsonValue& v) -> Status {
    if (v.kind != Kind::String) return err("expected a string");
    out = v.text;
    return {};
  };
}

auto path_into(fs::path& out) {
  return [&out](const JsonValue& v) -> Status {
    if (v.kind != Kind::String) return err("expected a string");
    out = fs::path(v.text);
    return {};
  };
}

std::expected<float, std::string> read_f32(const JsonValue& v) {
  if (v.kind != Kind::Number) return err("expected a number");
  double d = 0;
  auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
  // The number must use up the whole text; a valid beginning followed by other characters is
  // refused.
  if (ec != std::errc() || end != v.text.data() + v.text.size()) return err("number out of range");
  float f = static_cast<float>(d);
  // A value that becomes infinite would be written as null and lose the file.
  if (!std::isfinite(f)) return err("number out of range for a 32-bit float");
  return f;
}

// A float the program can work with; anything outside is refused like a value
// of the wrong type, so the file is set aside instead of stopping every start.
std::expected<float, std::string> read_f32_in(const JsonValue& v, ConfigRange range) {
  auto f = read_f32(v);
  if (!f) return f;
  // Both limits are themselves accepted. The message quotes the number as it was typed in the
  // file, not its rounded 32-bit value.
  if (*f < range.lowest || *f > range.highest)
    return err(fmt::format("{} is outside {} to {}", v.text, format_f32(range.lowest), format_f32(range.highest)));
  return f;
}

auto f32_into(float& out, ConfigRange range) {
  return [&out, range](const JsonValue& v) -> Status {
    auto f = read_f32_in(v, range);
    if (!f) return err(f.error());
    out = *f;
    return {};
  };
}

// Reads an integer from 0 to max inclusive. The literal must be written as an integer, and the
// overflow of 64 bits and a value above max end in the same error.
std::expected<uint64_t, std::string> read_unsigned(const JsonValue& v, uint64_t max) {
  if (v.kind != Kind::Number || !v.is_integer_literal()) return err("expected an integer");
  std::string_view digits = v.text;
  if (digits.starts_with('-')) {
    // Minus zero is the one negative literal accepted, since it equals 0; its sign is dropped
    // because from_chars does not take a minus for an unsigned type.
    if (digits != "-0") return err("integer out of range");
    digits.remove_prefix(1);
  }
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || n > max) return err("integer out of range");
  return n;
}

template <typename T>
auto unsigned_into(T& out) {
  return [&out](const JsonValue& v) -> Status {
    // The limit comes from the type of the target, which makes the cast below lossless: a port of
    // 70000 is refused because uint16_t ends at 65535, rather than wrapping to 4464.
    auto n = read_unsigned(v, std::numeric_limits<T>::max());
    if (!n) return err(n.error());
    out = static_cast<T>(*n);
    return {};
  };
}

// Each element is built in a fresh item and appended only after read_item succeeds. The first bad
// element ends the reading, with its index put in front of the error.
template <typename T, typename F>
auto array_into(std::vector<T>& out, F read_item) {
  return [&out, read_item](const JsonValue& v) -> Status {
    if (v.kind != Kind::Array) return err("expected an array");
    // The array in the file replaces the defaults of the target instead of adding to them.
    out.clear();
    for (size_t i = 0; i < v.items.size(); ++i) {
      T item{};
      if (auto r = read_item(item, v.items[i]); !r) return err(prefixed(fmt::format("[{}]", i), r.error()));
      out.push_back(std::move(item));
    }
    return {};
  };
}

Status read_tab_snapshot(TabSnapshot& t, const JsonValue& v) {
  const Field fields[] = {
      {"path", true, path_into(t.path)},
      {"sort_column", true, enum_into(t.sort_column, kSortColumnNames)},
      {"sort_order", true, enum_into(t.sort_order, kSortOrderNames)},
      {"pinned", false, bool_into(t.pinned)},
  };
  return read_record(v, fields);
}

Status read_pane_snapshot(PaneSnapshot& p, const JsonValue& v) {
  const Field fields[] = {
      {"tabs", true, array_into(p.tabs, read_tab_snapshot)},
      {"active", true, unsigned_into(p.active)},
  };
  return read_record(v, fields);
}

Status read_tab_session(TabSession& s, const JsonValue& v) {
  const Field fields[] = {
      {"name", true, string_into(s.name)},
      {"left", true, [&](const JsonValue& x) { return read_pane_snapshot(s.left, x); }},
      {"right", true, [&](const JsonValue& x) { return read_pane_snapshot(s.right, x); }},
      {"active_side", true, enum_into(s.active_side, kPaneSideNames)},
      {"view_mode", true, enum_into(s.view_mode, kViewModeNames)},
      {"saved_at", true, string_into(s.saved_at)},
  };
  return read_record(v, fields);
}

// Null means an empty slot. A session is read into a local first, so the slot changes only when
// the whole session is valid.
Status read_slot(std::optional<TabSession>& slot, const JsonValue& v) {
  if (v.kind == Kind::Null) {
    slot.reset();
    return {};
  }
  TabSession s;
  if (auto r = read_tab_session(s, v); !r) return r;
  slot = std::move(s);
  return {};
}

Status read_remote_favorite(RemoteFavorite& f, const JsonValue& v) {
  const Field fields[] = {
      {"label", true, string_into(f.label)},
      {"protocol", true, enum_into(f.protocol, kProtocolNames)},
      {"host", true, string_into(f.host)},
      {"port", true, unsigned_into(f.port)},
      {"username", true, string_into(f.username)},
      {"root_path", true, string_into(f.root_path)},
      {"insecure_http", false, bool_into(f.insecure_http)},
      {"password_protected", false,
       [&](const JsonValue& x) -> Status {
         if (x.kind == Kind::Null) {
           f.password_protected.reset();
           return {};
         }
         if (x.kind != Kind::String) return err("expected a string or null");
         f.password_protected = x.text;
         return {};
       }},
  };
  return read_record(v, fields);
}

// Only theme is required, so {"theme": "Light"} is a complete file and the other settings keep the
// values c came with. On an error c may already be partly overwritten; parse_config then discards
// it.
Status read_app_config(AppConfig& c, const JsonValue& v) {
  const Field fields[] = {
      {"theme", true, enum_into(c.theme, kThemeNames)},
      {"favorites", false, array_into(c.favorites, [](fs::path& p, const JsonValue& x) { return path_into(p)(x); })},
      {"left_path", false, path_into(c.left_path)},
      {"right_path", false, path_into(c.right_path)},
      {"show_hidden", false, bool_into(c.show_hidden)},
      {"window_size", false,
       [&](const JsonValue& x) -> Status {
         // Exactly two numbers are required, as the target is a fixed array; each one is checked
         // against the same range, and an error names its index.
         if (x.kind != Kind::Array || x.items.size() != 2) return err("expected an array of two numbers");
         for (size_t i = 0; i < 2; ++i) {
           auto f = read_f32_in(x.items[i], kWindowSideRange);
           if (!f) return err(prefixed(fmt::format("[{}]", i), f.error()));
           c.window_size[i] = *f;
         }
         return {};
       }},
      {"font_size", false, f32_into(c.font_size, kFontSizeRange)},
      {"remote_favorites", false, array_into(c.remote_favorites, read_remote_favorite)},
      {"view_mode", false, enum_into(c.view_mode, kViewModeNames)},
      {"verify_after_copy", false, bool_into(c.verify_after_copy)},
      {"sessions", false, array_into(c.sessions, read_slot)},
      {"active_session", false,
       [&](const JsonValue& x) -> Status {
         // Null and a missing key both mean that no session is active, which is why the writer can
         // use null for an empty optional.
         if (x.kind == Kind::Null) {
           c.active_session.reset();
           return {};
         }
         auto n = read_unsigned(x, std::numeric_limits<size_t>::max());
         if (!n) return err(n.error());
         c.active_session = static_cast<size_t>(*n);
         return {};
       }},
      {"lang", false, enum_into(c.lang, kLangNames)},
      {"hide_about_on_startup", false, bool_into(c.hide_about_on_startup)},
      {"scale", false, f32_into(c.scale, kScaleRange)},
  };
  return read_record(v, fields);
}

// ---- writing --------------------------------------------------------------

// The shortest text that reads back to the same 32-bit value: positional when
// the leading digit's power of ten is within -6..12, else d.ddde+X.
std::string format_f32(float value) {
  if (value == 0.0f) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  // The float overload gives the shortest digits that identify the 32-bit value, so 0.1f yields
  // 1e-01 and not the long expansion it would have as a double. The value must be finite: infinity
  // and NaN have no exponent to split off below, and f32_value refuses them beforehand.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  bool negative = sci.starts_with('-');
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char ch : sci.substr(0, e))
    if (ch != '.') digits += ch;
  int exp = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars does not accept a leading plus, which to_chars writes in exponents such as e+03.
  if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  std::string out = negative ? "-" : "";
  if (exp >= -6 && exp <= 12) {
    // All digits lie before the decimal point. 1440 arrives as digits 144 with exponent 3, so one
    // zero is appended and the result is 1440.0; the ".0" keeps it recognizable as a float.
    if (exp >= n - 1) {
      out += digits;
      out.append(static_cast<size_t>(exp - (n - 1)), '0');
      out += ".0";
    } else if (exp >= 0) {
      // The point falls inside the digits: 15.5 arrives as 155 with exponent 1, giving 15, the
      // point, then 5.
      out += digits.substr(0, static_cast<size_t>(exp + 1));
      out += '.';
      out += digits.substr(static_cast<size_t>(exp + 1));
    } else {
      out += "0.";
      // One zero fewer than the size of the exponent, since the first digit itself takes a place:
      // 0.05 is digit 5 with exponent -2 and gets one zero after the point.
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += exp < 0 ? "e-" : "e+";
    // The exponent is rewritten without padding: 1e-07 from to_chars comes out as 1e-7, and
    // 1.5e+20 stays as it is.
    out += std::to_string(exp < 0 ? -exp : exp);
  }
  return out;
}

std::expected<JsonValue, std::string> f32_value(float f) {
  // Infinity or NaN would have to be written as null, which no reader accepts.
  if (!std::isfinite(f)) return err("number is not finite");
  return JsonValue::of_number(format_f32(f));
}

// Invalid UTF-8 is refused rather than altered, because a changed path would name another file.
// The error travels up through the builders, so one such path makes the whole save fail before the
// disk is touched.
std::expected<JsonValue, std::string> path_value(const fs::path& p) {
  if (!is_valid_utf8(p.native())) return err("path contains invalid UTF-8 characters");
  return JsonValue::of_string(p.native());
}

std::expected<JsonValue, std::string> text_value(const std::string& s) {
  if (!is_valid_utf8(s)) return err("text contains invalid UTF-8 characters");
  return JsonValue::of_string(s);
}

template <size_t N>
JsonValue enum_value(uint8_t value, const std::array<const char*, N>& names) {
  // A value beyond the table falls back to the first name instead of indexing past the end.
  return JsonValue::of_string(names[value < N ? value : 0]);
}

JsonValue uint_value(uint64_t n) { return JsonValue::of_number(std::to_string(n)); }

// Collects members; the first failure sticks and is returned by finish().
class ObjectBuilder {
 public:
  ObjectBuilder() : obj_(JsonValue::object()) {}
  ObjectBuilder& add(const char* key, std::expected<JsonValue, std::string> value) {
    // An empty error_ stands for no failure yet, so the error texts given to add() must not be
    // empty. Later values are still computed by the callers, since arguments are evaluated before
    // the call, but they are ignored.
    if (!error_.empty()) return *this;
    if (!value) error_ = value.error();
    else obj_.add(key, std::move(*value));
    return *this;
  }
  ObjectBuilder& add(const char* key, JsonValue value) {
    if (error_.empty()) obj_.add(key, std::move(value));
    return *this;
  }
  std::expected<JsonValue, std::string> finish() {
    if (!error_.empty()) return err(error_);
    // Moves the object out, so finish() is meant to be called once, at the end of the chain.
    return std::move(obj_);
  }

 private:
  JsonValue obj_;
  std::string error_;
};

std::expected<JsonValue, std::string> tab_snapshot_value(const TabSnapshot& t) {
  return ObjectBuilder()
      .add("path", path_value(t.path))
      .add("sort_column", enum_value(static_cast<uint8_t>(t.sort_column), kSortColumnNames))
      .add("sort_order", enum_value(static_cast<uint8_t>(t.sort_order), kSortOrderNames))
      .add("pinned", JsonValue::of_bool(t.pinned))
      .finish();
}

std::expected<JsonValue, std::string> pane_snapshot_value(const PaneSnapshot& p) {
  JsonValue tabs = JsonValue::array();
  for (const auto& t : p.tabs) {
    auto v = tab_snapshot_value(t);
    if (!v) return err(v.error());
    tabs.push(std::move(*v));
  }
  return ObjectBuilder().add("tabs", std::move(tabs)).add("active", uint_value(p.active)).finish();
}

std::expected<JsonValue, std::string> tab_session_value(const TabSession& s) {
  return ObjectBuilder()
      .add("name", text_value(s.name))
      .add("left", pane_snapshot_value(s.left))
      .add("right", pane_snapshot_value(s.right))
      .add("active_side", enum_value(static_cast<uint8_t>(s.active_side), kPaneSideNames))
      .add("view_mode", enum_value(static_cast<uint8_t>(s.view_mode), kViewModeNames))
      .add("saved_at", text_value(s.saved_at))
      .finish();
}

std::expected<JsonValue, std::string> remote_favorite_value(const RemoteFavorite& f) {
  return ObjectBuilder()
      .add("label", text_value(f.label))
      .add("protocol", enum_value(static_cast<uint8_t>(f.protocol), kProtocolNames))
      .add("host", text_value(f.host))
      .add("port", uint_value(f.port))
      .add("username", text_value(f.username))
      .add("root_path", text_value(f.root_path))
      .add("insecure_http", JsonValue::of_bool(f.insecure_http))
      .add("password_protected", f.password_protected ? text_value(*f.password_protected) : JsonValue::null())
      .finish();
}

// Stops at the first element that cannot be written and returns its error; a shortened list is
// never returned.
template <typename T, typename F>
std::expected<JsonValue, std::string> array_value(const std::vector<T>& items, F item_value) {
  JsonValue out = JsonValue::array();
  for (const auto& item : items) {
    auto v = item_value(item);
    if (!v) return err(v.error());
    out.push(std::move(*v));
  }
  return out;
}

// ---- files ----------------------------------------------------------------

std::mutex g_blocked_mutex;
// Set by keep_unreadable_aside and checked by save_config, both under g_blocked_mutex. Nothing
// resets it, so the refusal to save lasts as long as the process.
std::optional<fs::path> g_blocked;  // an unreadable file that could not be set aside

// Both folders must be known, even though config_folder returns only the roaming one.
bool known_folders_available() {
  return platform::local_data_dir().has_value() && platform::roaming_data_dir().has_value();
}

// Also tries to create the folder on every call, so asking for config_path() or known_hosts_path()
// has an effect on the disk. Returns none when the known folders are unavailable, and each caller
// chooses its own fallback.
std::optional<fs::path> config_folder() {
  if (!known_folders_available()) return std::nullopt;
  auto dir = platform::roaming_data_dir();
  (void)platform::create_private_dirs(*dir);  // a failure shows at the read or the write
  return dir;
}

// Renames an unreadable configuration to config.json.unreadable-<stamp>, so the
// next save cannot replace what the user had.
void keep_unreadable_aside(const fs::path& path, const std::string& problem) {
  std::string base = path.string() + ".unreadable-" + crash_file_stamp();
  // Tries the plain stamped name first, then the suffixes -2 to -99. The suffixes matter when two
  // files are set aside under the same stamp.
  for (int n = 1; n < 100; ++n) {
    fs::path aside = n == 1 ? fs::path(base) : fs::path(fmt::format("{}-{}", base, n));
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as a taken name. A
    // status that cannot be read is treated as taken too.
    if (fs::symlink_status(aside, ec).type() != fs::file_type::not_found) continue;
    // The rename refuses to replace, which covers a file created under this name after the check
    // above; a false result means it succeeded.
    if (!quillops::rename_no_replace(path, aside)) {
      log_write(LogLevel::Warn, fmt::format("Configuration illisible ({}) : fichier conserve sous {}", problem,
                                            aside.string()));
      return;
    }
    // Taken meanwhile: try the next name; any other failure: give up.
    if (fs::symlink_status(aside, ec).type() == fs::file_type::not_found) break;
  }
  {
    std::lock_guard lock(g_blocked_mutex);
    // Reached when no name worked. The unreadable file is still in place, so its path is recorded
    // and save_config will refuse to write over it.
    g_blocked = path;
  }
  log_write(LogLevel::Warn, fmt::format("Configuration illisible ({}) et impossible a mettre de cote : {} ne "
                                        "sera pas remplace pendant cette session",
                                        problem, path.string()));
}

}  // namespace

fs::path home_folder() { return platform::home_dir().value_or(fs::path(".")); }

// The settings used when there is no file or an unreadable one. The session list is filled to its
// full length here, as parse_config does for a file.
AppConfig default_config() {
  AppConfig c;
  fs::path home = home_folder();
  c.favorites = {home};
  c.left_path = home;
  c.right_path = home;
  c.sessions.assign(kSessionSlots, std::nullopt);
  return c;
}

// Checks the size before any parsing, then fills the defaults, then lets the file overwrite them.
// The order matters because read_app_config leaves missing keys alone: without left_path in the
// file, the home folder set here remains.
std::expected<AppConfig, std::string> parse_config(std::string_view bytes) {
  if (bytes.size() > kConfigMaxBytes) return err(fmt::format("file larger than {} bytes", kConfigMaxBytes));
  auto doc = parse_json_strict(bytes, kConfigMaxTextBytes);
  if (!doc) return err(doc.error());
  AppConfig c;  // the values of missing keys
  fs::path home = home_folder();
  c.left_path = home;
  c.right_path = home;
  if (auto r = read_app_config(c, *doc); !r) return err(r.error());
  // Done after reading, because the list takes the length of the array in the file: shorter lists
  // gain empty slots and entries past the ninth are dropped.
  c.sessions.resize(kSessionSlots);
  return c;
}

// Produces the object form that read_app_config reads, with the same key names; a key renamed here
// alone would be skipped as unknown on the next load. The first value that cannot be written
// becomes the error, and no partial text is returned.
std::expected<std::string, std::string> serialize_config(const AppConfig& c) {
  // Works on a copy because c is const and its list may have another length than the file should
  // hold.
  std::vector<std::optional<TabSession>> slots = c.sessions;
  slots.resize(kSessionSlots);
  auto doc = ObjectBuilder()
                 .add("theme", enum_value(static_cast<uint8_t>(c.theme), kThemeNames))
                 .add("favorites", array_value(c.favorites, path_value))
                 .add("left_path", path_value(c.left_path))
                 .add("right_path", path_value(c.right_path))
                 .add("show_hidden", JsonValue::of_bool(c.show_hidden))
                 .add("window_size", [&]() -> std::expected<JsonValue, std::string> {
                   // Built in a lambda called on the spot, so that a side that is not finite
                   // reaches add() as an error like the other values.
                   JsonValue size = JsonValue::array();
                   for (float f : c.window_size) {
                     auto v = f32_value(f);
                     if (!v) return err(v.error());
                     size.push(std::move(*v));
                   }
                   return size;
                 }())
                 .add("font_size", f32_value(c.font_size))
                 .add("remote_favorites", array_value(c.remote_favorites, remote_favorite_value))
                 .add("view_mode", enum_value(static_cast<uint8_t>(c.view_mode), kViewModeNames))
                 .add("verify_after_copy", JsonValue::of_bool(c.verify_after_copy))
                 .add("sessions", array_value(slots,
                                              [](const std::optional<TabSession>& s) -> std::expected<JsonValue, std::string> {
                                                if (!s) return JsonValue::null();
                                                return tab_session_value(*s);
                                              }))
                 .add("active_session", c.active_session ? uint_value(*c.active_session) : JsonValue::null())
                 .add("lang", enum_value(static_cast<uint8_t>(c.lang), kLangNames))
                 .add("hide_about_on_startup", JsonValue::of_bool(c.hide_about_on_startup))
                 .add("scale", f32_value(c.scale))
                 .finish();
  if (!doc) return err(doc.error());
  return write_json_pretty(*doc);
}

// Without the known folders this falls back to a relative name, which resolves against the working
// folder.
fs::path config_path() {
  auto dir = config_folder();
  return dir ? *dir / "config.json" : fs::path("quillmoor_config.json");
}

// Tries the configuration folder, then the private temporary folder, and returns an empty path
// when neither is available, so callers must handle an empty result.
fs::path known_hosts_path() {
  if (auto dir = config_folder()) return *dir / "known_hosts";
  // Never the working folder: a known_hosts planted there would be trusted.
  if (auto priv = platform::private_temp_dir()) return *priv / "quillmoor_known_hosts";
  return {};
}

AppConfig load_config() {
  fs::path path = config_path();
  std::error_code ec;
  // Only a file that is surely absent gives plain defaults. A link without a target or a status
  // that cannot be read goes on to the read, whose failure is then handled as an unreadable file.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return default_config();
  std::string problem;
  if (auto bytes = platform::read_whole_file(path, kConfigMaxBytes)) {
    auto parsed = parse_config(*bytes);
    if (parsed) return std::move(*parsed);
    problem = parsed.error();
  } else {
    problem = bytes.error();
  }
  // Reading and parsing failures both end here. The file is moved away, or its path blocked,
  // before the defaults are returned, since a later save of those defaults would otherwise replace
  // it.
  keep_unreadable_aside(path, problem);
  return default_config();
}

std::expected<void, std::string> save_config(const AppConfig& config) {
  fs::path path = config_path();
  {
    // The lock covers only the check and is released before the text is built and written.
    std::lock_guard lock(g_blocked_mutex);
    if (g_blocked && *g_blocked == path)
      return err(fmt::format("{} could not be read and is kept as it is", path.string()));
  }
  auto text = serialize_config(config);
  // The whole text exists before the file is touched, so a value that cannot be written leaves the
  // previous configuration as it was.
  if (!text) return err(text.error());
  return platform::replace_file_atomically(path, *text);
}

}  // namespace quillmoor

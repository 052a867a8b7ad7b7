// [SECTION] .trashinfo text: encoding, parsing, dates
// [SECTION] trash folders: which one an item goes to, which ones exist
// [SECTION] move to the trash
// [SECTION] listing
// [SECTION] restore
#include "quillops/trash.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quillops/rename_noreplace.h"
#include "quillops/volume.h"
#include "posix_util.h"

namespace quillops {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr size_t kNameMax = 255;
constexpr off_t kMaxInfoSize = 64 * 1024;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] .trashinfo text: encoding, parsing, dates
// ---------------------------------------------------------------------------

std::string trash_encode_path(std::string_view raw) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(raw.size());
  for (unsigned char c : raw) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> trash_decode_path(std::string_view encoded) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      if (i + 2 >= encoded.size()) return std::nullopt;
      int hi = hex(encoded[i + 1]), lo = hex(encoded[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

std::optional<TrashInfo> parse_trashinfo(std::string_view text) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  };
  bool in_group = false, seen_group = false, have_path = false, have_date = false;
  TrashInfo info;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group = line == "[Trash Info]";
      seen_group = seen_group || in_group;
      continue;
    }
    if (!in_group) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (key == "Path" && !have_path) {
      auto decoded = trash_decode_path(value);
      if (!decoded || decoded->empty()) return std::nullopt;
      info.path = std::move(*decoded);
      have_path = true;
    } else if (key == "DeletionDate" && !have_date) {
      info.deletion_date = std::string(value);
      have_date = true;
    }
  }
  if (!seen_group || !have_path) return std::nullopt;
  return info;
}

std::string format_trashinfo(std::string_view path, std::string_view deletion_date) {
  std::string out = "[Trash Info]\nPath=";
  out += trash_encode_path(path);
  out += "\nDeletionDate=";
  out += deletion_date;
  out += '\n';
  return out;
}

int64_t trash_date_to_time(std::string_view deletion_date) {
  if (deletion_date.size() < 19) return 0;
  std::string text(deletion_date.substr(0, 19));
  int y, mo, d, h, mi, s;
  char t;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &t, &h, &mi, &s) != 7 || t != 'T')
    return 0;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || y < 1900) return 0;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  std::time_t when = std::mktime(&tm);
  return when == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(when);
}

namespace {

std::string now_deletion_date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

bool valid_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Relative trash paths must stay below their base folder.
bool has_dot_dot(const fs::path& p) {
  return std::any_of(p.begin(), p.end(), [](const fs::path& c) { return c == ".."; });
}

std::expected<std::string, std::string> read_small_file_at(int dir_fd, const std::string& name) {
  UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(errno_text(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(errno_text(errno));
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxInfoSize) return fail("not a trash information file");
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_text(errno));
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > static_cast<size_t>(kMaxInfoSize)) return fail("not a trash information file");
  }
  return text;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// ---------------------------------------------------------------------------
// [SECTION] trash folders: which one an item goes to, which ones exist
// ---------------------------------------------------------------------------

fs::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

// A trash folder and the folder its relative Path values start from.
struct TrashDir {
  fs::path dir;
  fs::path base;
  bool relative_paths = false;  // topdir trashes store paths relative to base
};

// Creates `dir` if needed (mode 0700) and checks that it is a real folder of ours.
std::expected<void, std::string> ensure_private_dir(const fs::path& dir, uid_t uid) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create the trash folder " + dir.string() + ": " + errno_text(errno));
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return fail(dir.string() + ": " + errno_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid)
    return fail("the trash folder " + dir.string() + " is not a folder owned by this user");
  return {};
}

bool is_sticky_real_dir(const fs::path& dir) {
  struct stat st;
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
}

bool is_own_real_dir(const fs::path& dir, uid_t uid) {
  struct stat st;
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// Device of the path, or of its nearest existing ancestor.
bool device_of_nearest(fs::path p, dev_t& dev) {
  for (;;) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
      dev = st.st_dev;
      return true;
    }
    if (!p.has_relative_path()) return false;
    p = p.parent_path();
  }
}

// The top folder of the file system holding `original` (absolute, links resolved).
fs::path topdir_of(const fs::path& original, dev_t dev) {
  fs::path top = mount_point_containing(original.parent_path(), read_mount_table());
  struct stat st;
  if (::stat(top.c_str(), &st) == 0 && st.st_dev == dev) return top;
  // No usable mount table: climb while the device stays the same.
  top = original.parent_path();
  while (top.has_relative_path()) {
    fs::path up = top.parent_path();
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
    top = up;
  }
  return top;
}

std::expected<TrashDir, std::string> trash_for(const fs::path& original, dev_t dev) {
  fs::path home = home_trash_dir();
  dev_t home_dev;
  if (device_of_nearest(home, home_dev) && home_dev == dev) {
    // Missing data folders are made private, as the base directory rules ask.
    std::vector<fs::path> missing;
    for (fs::path p = home; p.has_relative_path(); p = p.parent_path()) {
      struct stat st;
      if (::lstat(p.c_str(), &st) == 0) break;
      missing.push_back(p);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
      if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
        return fail("cannot create the trash folder " + home.string() + ": " + errno_text(errno));
    return TrashDir{home, home.parent_path(), false};
  }
  uid_t uid = getuid();
  fs::path top = topdir_of(original, dev);
  fs::path shared = top / ".Trash";
  // A shared .Trash counts only as a real sticky folder; a link or a plain
  // folder there could be someone else's trap.
  if (is_sticky_real_dir(shared)) {
    fs::path mine = shared / std::to_string(uid);
    if (ensure_private_dir(mine, uid)) return TrashDir{mine, top, true};
  }
  fs::path alt = top / (".Trash-" + std::to_string(uid));
  auto made = ensure_private_dir(alt, uid);
  if (!made) return fail(made.error());
  return TrashDir{alt, top, true};
}

// Opens dir/sub as a real folder, creating it (0700) when missing.
std::expected<UniqueFd, std::string> open_subdir(int dir_fd, const fs::path& dir, const char* sub,
                                                 bool create) {
  if (create && ::mkdirat(dir_fd, sub, 0700) != 0 && errno != EEXIST)
    return fail("cannot create " + (dir / sub).string() + ": " + errno_text(errno));
  UniqueFd fd(::openat(dir_fd, sub, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail((dir / sub).string() + ": " + errno_text(errno));
  return fd;
}

// The trash folders that exist now, each once.
std::vector<TrashDir> existing_trash_dirs() {
  std::vector<TrashDir> dirs;
  std::set<std::pair<dev_t, ino_t>> seen;
  auto add = [&](TrashDir d) {
    struct stat st;
    if (::stat(d.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (seen.insert({st.st_dev, st.st_ino}).second) dirs.push_back(std::move(d));
  };
  fs::path home = home_trash_dir();
  add({home, home.parent_path(), false});
  uid_t uid = getuid();
  for (const auto& m : read_mount_table()) {
    if (is_pseudo_file_system(m.fs_type)) continue;
    fs::path shared = m.mount_point / ".Trash";
    if (is_sticky_real_dir(shared)) {
      fs::path mine = shared / std::to_string(uid);
      if (is_own_real_dir(mine, uid)) add({mine, m.mount_point, true});
    }
    fs::path alt = m.mount_point / (".Trash-" + std::to_string(uid));
    if (is_own_real_dir(alt, uid)) add({alt, m.mount_point, true});
  }
  return dirs;
}

// Where a Path value of a .trashinfo in `trash` points. Nothing when unsafe.
std::optional<fs::path> resolve_original(const TrashDir& trash, const std::string& path) {
  fs::path p(path);
  if (p.is_absolute()) return p;
  if (has_dot_dot(p)) return std::nullopt;
  return trash.base / p;
}

// The trash folder a .trashinfo id belongs to, rebuilt from the id alone.
std::optional<TrashDir> trash_of_id(const fs::path& info_path) {
  fs::path info_dir = info_path.parent_path();
  if (info_dir.filename() != "info") return std::nullopt;
  fs::path dir = info_dir.parent_path();
  if (dir.empty()) return std::nullopt;
  if (dir.parent_path().filename() == ".Trash") return TrashDir{dir, dir.parent_path().parent_path(), true};
  if (dir.filename().string().starts_with(".Trash-")) return TrashDir{dir, dir.parent_path(), true};
  return TrashDir{dir, dir.parent_path(), false};
}

// Cuts at most `max` bytes without splitting a UTF-8 sequence.
std::string utf8_prefix(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

// name, name.2, name.3 ... keeping a short extension last, within NAME_MAX
// once ".trashinfo" is added.
std::string candidate_name(const std::string& name, int n) {
  size_t dot = name.rfind('.');
  bool has_ext = dot != std::string::npos && dot > 0 && name.size() - dot <= 16;
  std::string stem = has_ext ? name.substr(0, dot) : name;
  std::string ext = has_ext ? name.substr(dot) : std::string();
  std::string suffix = n <= 1 ? std::string() : "." + std::to_string(n);
  size_t room = kNameMax - kInfoSuffix.size() - suffix.size() - ext.size();
  if (n <= 1 && name.size() + kInfoSuffix.size() <= kNameMax) return name;
  return utf8_prefix(stem, room) + suffix + ext;
}

}  // namespace

fs::path home_trash_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return fs::path(xdg) / "Trash";
  return home_dir() / ".local" / "share" / "Trash";
}

// ---------------------------------------------------------------------------
// [SECTION] move to the trash
// ---------------------------------------------------------------------------

std::expected<std::string, std::string> move_to_trash(const fs::path& path) {
  if (path.empty()) return fail("this path cannot be moved to the trash");
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) return fail(ec.message());
  if (abs.filename().empty()) abs = abs.parent_path();  // "dir/"
  std::string name = abs.filename().string();
  if (!valid_entry_name(name) || !abs.has_relative_path()) return fail("this path cannot be moved to the trash");

  struct stat st;
  if (::lstat(abs.c_str(), &st) != 0) return fail(errno_text(errno));
  char* real_parent = ::realpath(abs.parent_path().c_str(), nullptr);
  if (!real_parent) return fail(errno_text(errno));
  fs::path original = fs::path(real_parent) / name;
  std::free(real_parent);

  auto trash = trash_for(original, st.st_dev);
  if (!trash) return fail(trash.error());
  UniqueFd trash_fd(::open(trash->dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!trash_fd) return fail(trash->dir.string() + ": " + errno_text(errno));
  auto files = open_subdir(trash_fd.get(), trash->dir, "files", true);
  if (!files) return fail(files.error());
  auto info = open_subdir(trash_fd.get(), trash->dir, "info", true);
  if (!info) return fail(info.error());
  struct stat files_st;
  if (::fstat(files->get(), &files_st) != 0 || files_st.st_dev != st.st_dev)
    return fail("the trash folder " + trash->dir.string() +
                " is on another file system; the item was left in place");

  UniqueFd parent_fd(::open(original.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) return fail(errno_text(errno));

  std::string stored = trash->relative_paths ? original.lexically_relative(trash->base).string()
                                             : original.string();
  std::string content = format_trashinfo(stored, now_deletion_date());

  for (int n = 1; n < 100000; ++n) {
    std::string candidate = candidate_name(name, n);
    std::string info_name = candidate + std::string(kInfoSuffix);
    // The .trashinfo is the reservation of the name: O_EXCL makes it ours.
    UniqueFd info_fd(::openat(info->get(), info_name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!info_fd) {
      if (errno == EEXIST) continue;
      return fail("cannot write in " + (trash->dir / "info").string() + ": " + errno_text(errno));
    }
    bool written = write_all(info_fd.get(), content);
    int write_err = errno;
    if (::close(info_fd.release()) != 0) written = false;
    if (!written) {
      ::unlinkat(info->get(), info_name.c_str(), 0);
      return fail("cannot write in " + (trash->dir / "info").string() + ": " + errno_text(write_err));
    }
    int err = rename_no_replace_at(parent_fd.get(), name.c_str(), files->get(), candidate.c_str());
    if (err == 0) return (trash->dir / "info" / info_name).string();
    ::unlinkat(info->get(), info_name.c_str(), 0);
    if (err == EEXIST || err == ENOTEMPTY) continue;  // a stray item in files/ holds that name
    if (err == EXDEV)
      return fail("the item and its trash are on different file systems; the item was left in place");
    return fail(errno_text(err));
  }
  return fail("no free name in the trash");
}

// ---------------------------------------------------------------------------
// [SECTION] listing
// ---------------------------------------------------------------------------

namespace {

// Appends the restorable items of one trash folder. Fails only when the
// folder exists but its info/ cannot be read.
std::expected<void, std::string> list_one(const TrashDir& trash, std::vector<RecycleBinEntry>& out) {
  fs::path info_dir = trash.dir / "info";
  UniqueFd info_fd(::open(info_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!info_fd) {
    if (errno == ENOENT) return {};
    return fail(info_dir.string() + ": " + errno_text(errno));
  }
  UniqueFd files_fd(::open((trash.dir / "files").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!files_fd) return {};  // no item can be restored from here
  int scan_fd = ::dup(info_fd.get());
  if (scan_fd < 0) return fail(info_dir.string() + ": " + errno_text(errno));
  DIR* dir = ::fdopendir(scan_fd);
  if (!dir) {
    ::close(scan_fd);
    return fail(info_dir.string() + ": " + errno_text(errno));
  }
  std::vector<RecycleBinEntry> found;
  while (struct dirent* de = ::readdir(dir)) {
    std::string file = de->d_name;
    if (file.size() <= kInfoSuffix.size() || !file.ends_with(kInfoSuffix)) continue;
    std::string name = file.substr(0, file.size() - kInfoSuffix.size());
    if (!valid_entry_name(name)) continue;
    auto text = read_small_file_at(info_fd.get(), file);
    if (!text) continue;
    auto parsed = parse_trashinfo(*text);
    if (!parsed) continue;
    auto original = resolve_original(trash, parsed->path);
    if (!original) continue;
    struct stat st;
    if (::fstatat(files_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // orphan
    RecycleBinEntry e;
    e.id = (info_dir / file).string();
    e.name = name;
    e.original_parent = original->parent_path();
    e.time_deleted = trash_date_to_time(parsed->deletion_date);
    found.push_back(std::move(e));
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return {};
}

}  // namespace

std::expected<std::vector<RecycleBinEntry>, std::string> list_trash() {
  std::vector<RecycleBinEntry> entries;
  fs::path home = home_trash_dir();
  for (const auto& trash : existing_trash_dirs()) {
    auto listed = list_one(trash, entries);
    // Only the home trash failing fails the listing; a topdir trash of a
    // file system being unmounted must not hide everything else.
    if (!listed && trash.dir == home) return fail(listed.error());
  }
  return entries;
}

// ---------------------------------------------------------------------------
// [SECTION] restore
// ---------------------------------------------------------------------------

std::expected<fs::path, std::string> restore_from_trash(const RecycleBinEntry& entry) {
  fs::path info_path(entry.id);
  auto trash = trash_of_id(info_path);
  if (!trash || !valid_entry_name(entry.name) ||
      info_path.filename().string() != entry.name + std::string(kInfoSuffix))
    return fail("not an item of a trash: " + entry.id);

  UniqueFd trash_fd(::open(trash->dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!trash_fd) return fail(trash->dir.string() + ": " + errno_text(errno));
  auto info = open_subdir(trash_fd.get(), trash->dir, "info", false);
  if (!info) return fail(info.error());
  auto files = open_subdir(trash_fd.get(), trash->dir, "files", false);
  if (!files) return fail(files.error());

  std::string info_name = info_path.filename().string();
  auto text = read_small_file_at(info->get(), info_name);
  if (!text) return fail(entry.id + ": " + text.error());
  auto parsed = parse_trashinfo(*text);
  if (!parsed) return fail(entry.id + ": unreadable trash information");
  auto original = resolve_original(*trash, parsed->path);
  if (!original || !original->has_relative_path() || !valid_entry_name(original->filename().string()))
    return fail(entry.id + ": unreadable trash information");

  struct stat st;
  if (::fstatat(files->get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return fail((trash->dir / "files" / entry.name).string() + ": " + errno_text(errno));

  // The folder it came from may be gone: recreate it, and take back what we
  // made if the item cannot go there after all.
  std::vector<fs::path> created;
  auto undo_created = [&] {
    for (auto it = created.rbegin(); it != created.rend(); ++it) ::rmdir(it->c_str());
  };
  fs::path parent = original->parent_path();
  std::vector<fs::path> missing;
  for (fs::path p = parent; p.has_relative_path(); p = p.parent_path()) {
    struct stat pst;
    if (::lstat(p.c_str(), &pst) == 0) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0) {
      int err = errno;
      undo_created();
      return fail("cannot recreate " + it->string() + ": " + errno_text(err));
    }
    created.push_back(*it);
  }

  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) {
    int err = errno;
    undo_created();
    return fail(parent.string() + ": " + errno_text(err));
  }
  int err = rename_no_replace_at(files->get(), entry.name.c_str(), parent_fd.get(), original->filename().c_str());
  if (err != 0) {
    undo_created();
    if (err == EEXIST || err == ENOTEMPTY) return fail(original->string() + " already exists");
    if (err == EXDEV)
      return fail(parent.string() + " is on another file system than the trash; the item stays in the trash");
    return fail(errno_text(err));
  }
  ::unlinkat(info->get(), info_name.c_str(), 0);
  return *original;
}

}  // namespace quillops

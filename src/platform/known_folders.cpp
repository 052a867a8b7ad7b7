#include "platform/known_folders.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmoor::platform {

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> xdg_dir(const char* var, const fs::path& default_below_home) {
  if (auto dir = absolute_env(var)) return *dir / "quillmoor";
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / default_below_home / "quillmoor";
}

// A folder we may trust: not a link, ours, closed to everyone else.
bool is_private_dir(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

std::optional<fs::path> home_dir() {
  if (const char* value = std::getenv("HOME")) {
    // A HOME that is set but relative names no known folder.
    if (!*value || value[0] != '/') return std::nullopt;
    return fs::path(value);
  }
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) != 0 || !found || !pw.pw_dir ||
      pw.pw_dir[0] != '/')
    return std::nullopt;
  return fs::path(pw.pw_dir);
}

std::optional<fs::path> roaming_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> desktop_cache_dir() {
  if (auto dir = absolute_env("XDG_CACHE_HOME")) return *dir;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".cache";
}

std::optional<fs::path> local_data_dir() { return xdg_dir("XDG_STATE_HOME", fs::path(".local") / "state"); }

fs::path temp_dir() {
  if (auto dir = absolute_env("TMPDIR")) return *dir;
  return "/tmp";
}

std::optional<fs::path> private_temp_dir() {
  static std::mutex mutex;
  static std::optional<fs::path> fresh;  // the per-run folder, once made
  std::lock_guard lock(mutex);
  fs::path base = temp_dir();
  fs::path named = base / ("quillmoor-" + std::to_string(::geteuid()));
  if (::mkdir(named.c_str(), 0700) == 0 || errno == EEXIST) {
    if (is_private_dir(named)) return named;
  }
  // Someone else holds the name (or it is not a folder): use a folder of our own.
  if (fresh && is_private_dir(*fresh)) return fresh;
  std::string tmpl = named.string() + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return std::nullopt;
  fresh = fs::path(tmpl);
  return fresh;
}

}  // namespace quillmoor::platform

#include "comic/comic_unpack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "archive/archive_io.h"
#include "entries/paths.h"
#include "platform/child_process.h"
#include "platform/errno_text.h"
#include "platform/process.h"

namespace quillmoor {

namespace fs = std::filesystem;

namespace {

std::string trim_white(std::string s) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && white(s.back())) s.pop_back();
  size_t start = 0;
  while (start < s.size() && white(s[start])) ++start;
  return s.substr(start);
}

bool executable(const fs::path& p) { return ::access(p.c_str(), X_OK) == 0; }

// A folder that is ours and no one else's: made 0700 if missing, refused
// when it is a link, another user's, or open to others.
std::expected<void, std::string> private_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(platform::errno_text(errno));
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(platform::errno_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return std::unexpected(platform::errno_text(EACCES) + ": " + dir.string());
  return {};
}

}  // namespace

std::expected<fs::path, std::string> make_comic_unpack_folder(uint64_t document_id) {
  auto base = private_temp_dir();
  if (!base) return std::unexpected(base.error());
  const fs::path comics = *base / "quillmoor_comic";
  if (auto ok = private_folder(comics); !ok) return std::unexpected(ok.error());
  const fs::path folder = comics / (std::to_string(platform::process_id()) + "_" + std::to_string(document_id));
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(platform::errno_text(errno));
  return folder;
}

std::optional<fs::path> find_bsdtar() {
  if (executable("/usr/bin/bsdtar")) return fs::path("/usr/bin/bsdtar");
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // Relative entries would name a program by where we happen to stand.
    if (!dir.empty() && dir.front() == '/' && executable(fs::path(dir) / "bsdtar")) return fs::path(dir) / "bsdtar";
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

UnpackRun unpack_with_bsdtar(const fs::path& archive, const fs::path& folder) {
  UnpackRun run;
  auto tool = find_bsdtar();
  if (!tool) {
    run.error = "bsdtar not found (package libarchive-tools)";
    return run;
  }
  auto done = platform::run_child_captured({tool->string(), "-xf", archive.string(), "-C", folder.string()});
  if (!done) {
    run.error = done.error();
    return run;
  }
  run.started = true;
  run.exit_code = done->exit_code;
  run.error = trim_white(utf8_lossy(done->err));
  return run;
}

}  // namespace quillmoor

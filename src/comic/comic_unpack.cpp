#include "comic/comic_unpack.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "archive/archive_io.h"
#include "comic/comic_pages.h"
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
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(platform::errno_text_and_code(errno));
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(platform::errno_text_and_code(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return std::unexpected(platform::errno_text_and_code(EACCES) + ": " + dir.string());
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
  if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(platform::errno_text_and_code(errno));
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

namespace {

// Reads bsdtar's "x NAME" lines as it goes; each names an entry it has
// finished writing, whose size is then counted.
class UnpackWatch {
 public:
  UnpackWatch(const fs::path& folder, const UnpackLimits& limits) : folder_(folder), limits_(limits) {}

  // False once a limit is passed.
  bool feed(std::string_view chunk) {
    pending_ += chunk;
    size_t nl;
    while ((nl = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (line.starts_with("x ")) {
        count(line.substr(2));
      } else {
        errors_ += line;
        errors_ += '\n';
      }
      if (pages_ >= limits_.max_pages || bytes_ > limits_.max_bytes) return false;
    }
    return true;
  }
  std::string errors() const { return errors_ + pending_; }

 private:
  void count(const std::string& name) {
    struct stat st {};
    if (::lstat((folder_ / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    bytes_ += uint64_t(st.st_size);
    if (is_comic_page(name)) ++pages_;
  }

  fs::path folder_;
  UnpackLimits limits_;
  std::string pending_, errors_;
  size_t pages_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace

UnpackRun unpack_with_bsdtar(const fs::path& archive, const fs::path& folder, const UnpackLimits& limits) {
  UnpackRun run;
  auto tool = find_bsdtar();
  if (!tool) {
    run.error = "bsdtar not found (package libarchive-tools)";
    return run;
  }
  platform::ChildStart start;
  start.argv = {tool->string(), "-xvf", archive.string(), "-C", folder.string()};
  start.pipe_stderr = true;
  auto child = platform::start_child(start);
  if (!child) {
    run.error = child.error();
    return run;
  }
  run.started = true;
  const int err = child->take_stderr();
  UnpackWatch watch(folder, limits);
  char buf[8192];
  for (;;) {
    if (limits.stop && limits.stop->load()) {
      run.stopped = true;
      break;
    }
    // A tenth of a second at most between looks at the stop flag.
    pollfd p{err, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(err, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!watch.feed(std::string_view(buf, size_t(n)))) {
      run.limited = true;
      break;
    }
  }
  ::close(err);
  if (run.stopped || run.limited) child->kill();
  auto status = child->wait();
  run.exit_code = run.limited ? 0 : status.value_or(-1);
  run.error = trim_white(utf8_lossy(watch.errors()));
  return run;
}

namespace {

std::optional<fs::path> comics_folder() {
  auto base = private_temp_dir();
  if (!base) return std::nullopt;
  return *base / "quillmoor_comic";
}

bool process_gone(std::string_view name) {
  const size_t end = name.find_first_not_of("0123456789");
  const std::string_view digits = name.substr(0, end);
  if (digits.empty() || digits.size() > 9 || end == std::string_view::npos || name[end] != '_') return false;
  const pid_t pid = pid_t(std::stol(std::string(digits)));
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

void discard_comic_folder(const fs::path& folder) {
  static std::atomic<uint64_t> serial{0};
  std::error_code ec;
  fs::path aside = folder;
  aside += ".gone-" + std::to_string(serial++);
  fs::rename(folder, aside, ec);
  if (ec) aside = folder;
  try {
    std::thread([aside] {
      std::error_code ignored;
      fs::remove_all(aside, ignored);
    }).detach();
  } catch (const std::system_error&) {
    fs::remove_all(aside, ec);
  }
}

void remove_dead_comic_folders_now() {
  auto comics = comics_folder();
  if (!comics) return;
  std::error_code ec;
  for (fs::directory_iterator it(*comics, ec), end; !ec && it != end; it.increment(ec)) {
    if (!process_gone(it->path().filename().native())) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

void remove_dead_comic_folders() {
  try {
    std::thread([] { remove_dead_comic_folders_now(); }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace quillmoor

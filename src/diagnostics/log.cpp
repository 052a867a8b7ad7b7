/*
 * Writes the diagnostic log and looks after the files beside it. Records go through g_sink, whose
 * lock guards the descriptor: log_write builds lines in a string, while log_write_signal_safe uses
 * a static buffer and gives up if the lock is taken. Both cut the text with for_each_line and
 * escape it with put_visible. Until log_init_sink has run, records are dropped. Rotation has to
 * come before that call, because an open descriptor would follow the renamed file and go on
 * writing to the backup.
 */
#include "diagnostics/log.h"

#include <algorithm>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/futex_lock.h"
#include "platform/known_folders.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "platform/safe_text.h"
#include "platform/thread_name.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

struct LogSink {
  platform::FutexLock lock;
  std::atomic<bool> initialised{false};
  int fd = -1;  // guarded by lock
};

LogSink g_sink;

// Guarded by the sink's lock: the record buffer of the signal-safe writer.
char g_signal_line[8192];

// Names are padded to five characters so that the thread field starts in the same column.
const char* level_field(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "INFO ";
    case LogLevel::Warn: return "WARN ";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Debug: return "DEBUG";
  }
  return "INFO ";
}

// Also runs in the signal-safe writer, so it returns plain pointers and builds no string.
const char* thread_field() {
  if (const char* name = platform::current_thread_given_name()) return name;
  return platform::is_main_thread() ? "main" : "?";
}

// Calls `line(text, is_first)` for every line of a record: cut at line feeds,
// a carriage return before one dropped, no line after a final line feed.
template <typename F>
void for_each_line(std::string_view text, F&& line) {
  // "a\r\n\nb\n" gives "a", "" and "b". A carriage return at the very end, with no line feed after
  // it, is kept and later shown as an escape.
  bool first = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    size_t stop = end;
    if (nl != std::string_view::npos && stop > start && text[stop - 1] == '\r') --stop;
    line(text.substr(start, stop - start), first);
    first = false;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

// Hands `put` the line with every control character (C0, DEL, C1) and every
// byte that is not UTF-8 as a visible escape: names from servers, archives and
// child programs must not reach whoever reads the log in a terminal.
template <typename Put>
void put_visible(std::string_view part, Put&& put) {
  static const char hex[] = "0123456789abcdef";
  auto escaped = [&](const char* prefix, unsigned value, int digits) {
    for (const char* p = prefix; *p; ++p) put(*p);
    // Takes four bits at a time from the top: 0x1B with two digits gives "1" and then "b".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) put(hex[(value >> shift) & 15]);
  };
  for (size_t i = 0; i < part.size();) {
    const unsigned char c = static_cast<unsigned char>(part[i]);
    if (c == '\t' || c == '\r') {
      put('\\');
      put(c == '\t' ? 't' : 'r');
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      escaped("\\x", c, 2);
      ++i;
      continue;
    }
    const size_t n = utf8_sequence_length(part, i);
    // Only the one bad byte is escaped and reading resumes at the next, so valid text after it
    // stays legible.
    if (n == 0) {
      escaped("\\x", c, 2);
      ++i;
      continue;
    }
    const unsigned char next = n == 2 ? static_cast<unsigned char>(part[i + 1]) : 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      escaped("\\u", next, 4);
    } else {
      for (size_t k = 0; k < n; ++k) put(part[i + k]);
    }
    i += n;
  }
}

std::optional<fs::path> resolve_log_dir() {
  auto local = platform::local_data_dir();
  auto roaming = platform::roaming_data_dir();
  // Both folders must be known, although only the local one is used for the path.
  if (local && roaming) return *local / "logs";
  if (auto priv = platform::private_temp_dir()) return *priv / "Quillmoor-logs";
  return std::nullopt;
}

// Shared by the ordinary and the signal-safe stamp, which differ only in where the time comes
// from. The result has 23 characters, so the callers' 32-byte buffers suffice.
size_t format_timestamp(const platform::LocalTime& t, char* out, size_t cap) {
  platform::SafeText s(out, cap);
  s.dec(t.year, 4).ch('-').dec(t.month, 2).ch('-').dec(t.day, 2).ch(' ').dec(t.hour, 2).ch(':')
      .dec(t.minute, 2).ch(':').dec(t.second, 2).ch('.').dec(t.millisecond, 3);
  return s.size();
}

size_t format_file_stamp(const platform::LocalTime& t, char* out, size_t cap) {
  platform::SafeText s(out, cap);
  s.dec(t.year, 4).dec(t.month, 2).dec(t.day, 2).ch('-').dec(t.hour, 2).dec(t.minute, 2).dec(t.second, 2);
  return s.size();
}

}  // namespace

namespace {
std::mutex g_dir_mutex;
std::optional<fs::path> g_dir;  // guarded by g_dir_mutex
}  // namespace

fs::path log_dir() {
  std::lock_guard lock(g_dir_mutex);
  // A failure is remembered too, as an empty path, so the folder is not looked for again.
  if (!g_dir) g_dir = resolve_log_dir().value_or(fs::path());
  return *g_dir;
}

void forget_log_dir_for_tests() {
  std::lock_guard lock(g_dir_mutex);
  g_dir.reset();
}

fs::path session_lock_path() {
  fs::path dir = log_dir();
  // Joining an empty folder with the name would give a relative path in the current working
  // directory.
  return dir.empty() ? fs::path() : dir / kSessionLockName;
}

std::string log_timestamp() {
  char buf[32];
  size_t n = format_timestamp(platform::local_now(), buf, sizeof buf);
  return std::string(buf, n);
}

std::string crash_file_stamp() {
  char buf[32];
  size_t n = format_file_stamp(platform::local_now(), buf, sizeof buf);
  return std::string(buf, n);
}

size_t log_timestamp_signal_safe(char* out, size_t cap) {
  return format_timestamp(platform::local_now_signal_safe(), out, cap);
}

size_t crash_file_stamp_signal_safe(char* out, size_t cap) {
  return format_file_stamp(platform::local_now_signal_safe(), out, cap);
}

void log_write(LogLevel level, std::string_view text, bool wait) {
  // The acquire load pairs with the release store in log_init_sink.
  if (!g_sink.initialised.load(std::memory_order_acquire) || text.empty()) return;
  if (wait) g_sink.lock.lock();
  else if (!g_sink.lock.try_lock()) return;
  // The lock is already held at this point; the guard adopts it so that every return below, or an
  // exception, releases it.
  std::lock_guard guard(g_sink.lock, std::adopt_lock);
  if (g_sink.fd < 0) return;
  // Taken under the lock, so stamps follow the order of the records unless the clock is set back.
  // The lines of one record share it.
  std::string stamp = log_timestamp();
  const char* thread = thread_field();
  std::string line;
  for_each_line(text, [&](std::string_view part, bool first) {
    line.clear();
    if (first) {
      line += stamp;
      line += ' ';
      line += level_field(level);
      line += " [";
      line += thread;
      line += "] ";
    } else {
      line += "    ";
    }
    put_visible(part, [&](char c) { line += c; });
    line += '\n';
    platform::write_all(g_sink.fd, line.data(), line.size());  // a lost line does not stop the next
  });
}

void log_write_signal_safe(LogLevel level, const char* text, size_t len) {
  if (!g_sink.initialised.load(std::memory_order_acquire) || len == 0) return;
  // The signal may have interrupted the very thread that holds the lock, and waiting would then
  // hang for good.
  if (!g_sink.lock.try_lock()) return;
  if (g_sink.fd >= 0) {
    char stamp[32];
    size_t stamp_len = log_timestamp_signal_safe(stamp, sizeof stamp);
    const char* thread = thread_field();
    for_each_line(std::string_view(text, len), [&](std::string_view part, bool first) {
      // Starts again at the front of the shared static buffer for every line, which the held lock
      // makes possible without heap memory.
      platform::SafeText s(g_signal_line, sizeof g_signal_line);
      if (first) s.bytes(stamp, stamp_len).ch(' ').str(level_field(level)).str(" [").str(thread).str("] ");
      else s.str("    ");
      put_visible(part, [&](char c) { s.ch(c); });
      s.ch('\n');
      platform::write_all(g_sink.fd, s.data(), s.size());
    });
  }
  g_sink.lock.unlock();
}

void rotate_log(const fs::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  // A missing log sets ec and ends the rotation. A file of exactly kLogRotateBytes stays; a larger
  // one replaces the earlier backup.
  auto size = fs::file_size(dir / kLogFileName, ec);
  if (ec || size <= kLogRotateBytes) return;
  fs::rename(dir / kLogFileName, dir / kLogBackupName, ec);
}

void log_init_sink(const fs::path& dir) {
  // Opened before the lock is taken, so writers do not wait on the file system. A failed open
  // still installs -1, and records are then dropped.
  int fd = dir.empty() ? -1 : platform::open_append_nofollow((dir / kLogFileName).c_str());
  std::lock_guard guard(g_sink.lock);
  platform::close_fd(g_sink.fd);
  g_sink.fd = fd;
  g_sink.initialised.store(true, std::memory_order_release);
}

void prune_crash_files(const fs::path& dir, size_t keep) {
  if (dir.empty()) return;
  struct Crash {
    fs::path path;
    fs::file_time_type written;
  };
  std::vector<Crash> found;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  // Names are collected first and deleted afterwards, so the folder does not change under the
  // iterator. An error midway ends the listing, and the files found so far are still pruned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!name.starts_with("crash-")) continue;
    std::error_code tec;
    auto written = it->last_write_time(tec);
    // A file whose time cannot be read is neither counted nor deleted.
    if (tec) continue;
    found.push_back({it->path(), written});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Crash& a, const Crash& b) { return a.written > b.written; });
  // Newest come first, so with 23 files and keep at 20 the entries 20, 21 and 22 go.
  for (size_t i = keep; i < found.size(); ++i) {
    std::error_code rec;
    fs::remove(found[i].path, rec);  // one that stays does not stop the others
  }
}

void log_normal_stop() {
  // Waits for the lock, unlike the crash paths, so the closing record is not lost to another
  // thread's write.
  log_write(LogLevel::Info, "Arret normal", true);
  fs::path marker = session_lock_path();
  if (marker.empty()) return;
  std::error_code ec;
  fs::remove(marker, ec);
}

}  // namespace quillmoor

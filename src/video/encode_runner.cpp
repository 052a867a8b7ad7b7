/*
 * Runs ffmpeg as a child process and turns its two pipes into job events. spawn_piped_tool starts
 * the child, gives the pipes to a detached watcher thread and returns a handle with the receiver,
 * the shared child and the cancel flag. The watcher drains both pipes, waits for the exit, and
 * sends one Finished event after all progress and log events. stop_video_job_process works from
 * the caller's side through the same flag and the same locked child.
 */
#include "video/encode_runner.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

#include "entries/paths.h"
#include "video/media_probe.h"
#include "video/tool_run.h"

namespace quillmoor {

namespace {

using Clock = std::chrono::steady_clock;

std::string_view trim_space(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

std::optional<double> number(std::string_view text) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number: "N/A" gives nothing, and ProgressReader then keeps its
  // earlier value.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<uint64_t> unsigned_number(std::string_view text) {
  // from_chars accepts no leading plus sign, so it is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// Removes what is at `output`; true when there was something written there.
bool remove_output(const fs::path& output) {
  std::error_code ec;
  // An empty file, as left by reserve_video_output, is deleted too but reported as false.
  const bool had_content = fs::exists(output, ec) && fs::file_size(output, ec) > 0 && !ec;
  fs::remove(output, ec);
  return had_content;
}

void watch_ffmpeg_job(VideoEventSender log_tx, VideoEventSender progress_tx, VideoEventSender done_tx,
                      fs::path ffprobe, fs::path output, Clock::time_point started,
                      std::shared_ptr<std::atomic<bool>> cancel, std::shared_ptr<SharedChild> shared, int out_fd,
                      int err_fd, double duration) {
  // stdout gets its own thread because the pipes must be read side by side: if one filled up
  // unread, ffmpeg would block on it and the other would never end.
  std::thread progress([out_fd, duration, tx = std::move(progress_tx)] {
    ProgressReader reader(duration);
    read_lines(out_fd, [&](std::string line) {
      if (auto p = reader.line(line)) (void)tx.send(video_event::Progress{*p});
    });
  });
  read_lines(err_fd, [&](std::string line) {
    if (!trim_space(line).empty()) (void)log_tx.send(video_event::LogLine{std::move(line)});
  });
  // Waits for the last progress event, so that none can follow Finished.
  progress.join();

  enum class Decision { Canceled, Error, Exited } decision = Decision::Exited;
  int exit_code = 0;
  std::string error_text;
  for (;;) {
    if (cancel->load()) {
      decision = Decision::Canceled;
      break;
    }
    std::unique_lock lock(shared->lock);
    auto state = shared->child.try_wait();
    if (!state) {
      decision = Decision::Error;
      error_text = state.error();
      break;
    }
    if (*state) {
      exit_code = **state;
      break;
    }
    // The lock is freed before the sleep so that stop_video_job_process can take it and kill the
    // child.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  EncodeOutcome outcome;
  // The flag is read again because a stop may come after the check in the loop. The killed child
  // would otherwise be reported as a failed encode.
  if (cancel->load() || decision == Decision::Canceled) {
    remove_output(output);
    outcome = outcome::Canceled{};
  } else if (decision == Decision::Error) {
    outcome = outcome::Error{error_text};
  } else if (exit_code != 0) {
    const bool removed = remove_output(output);
    outcome = outcome::Failed{exit_code, elapsed, removed};
  } else if (probe_duration(ffprobe, output)) {
    // Exit code 0 alone is not enough: ffprobe must also find a duration in the output, or the
    // file is removed as invalid.
    outcome = outcome::Done{elapsed};
  } else {
    remove_output(output);
    outcome = outcome::InvalidOutput{elapsed};
  }
  (void)done_tx.send(video_event::Finished{std::move(outcome)});
}

}  // namespace

// Takes over `fd` and closes it at the end of the stream or on a read error. A last line without a
// line feed is still delivered.
void read_lines(int fd, const std::function<void(std::string)>& each_line) {
  std::string pending;
  char buf[8192];
  auto emit = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    each_line(utf8_lossy(line));
  };
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    // A read may stop in the middle of a line: "a\nb" emits "a" and keeps "b" until more bytes
    // arrive.
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      emit(std::string_view(pending).substr(start, nl - start));
    pending.erase(0, start);
  }
  if (!pending.empty()) emit(pending);
  ::close(fd);
}

// Collects fps, speed and bitrate silently in current_. Only a new output time or the end marker
// returns something to send, carrying the latest of these values.
std::optional<EncodeProgress> ProgressReader::line(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = line.substr(0, eq);
  std::string_view value = trim_space(line.substr(eq + 1));
  if (key == "fps") {
    if (auto v = number(value)) current_.fps = *v;
  } else if (key == "speed") {
    while (!value.empty() && value.back() == 'x') value.remove_suffix(1);
    if (auto v = number(value)) current_.speed = *v;
  } else if (key == "bitrate") {
    current_.bitrate = std::string(value);
  } else if (key == "out_time_us") {
    auto us = unsigned_number(value);
    if (!us) return std::nullopt;
    // 30,000,000 µs of a 120 s video is 25 percent. Without a known duration it stays 0.
    const float p = duration_ > 0 ? static_cast<float>(double(*us) / 1'000'000.0 / duration_ * 100.0) : 0.0f;
    // Drops steps below a quarter of a point to limit events, but lets everything through from
    // 99.9 on so the end is not held back.
    if (p >= 99.9f || std::abs(p - last_sent_) >= 0.25f) {
      last_sent_ = p;
      EncodeProgress sent = current_;
      sent.percent = std::min(p, 100.0f);
      return sent;
    }
  } else if (key == "progress" && value == "end") {
    // Reports 100 even when the duration was unknown or the last time fell short of it.
    EncodeProgress sent = current_;
    sent.percent = 100;
    return sent;
  }
  return std::nullopt;
}

std::expected<EncodeJobHandle, std::string> spawn_piped_tool(const fs::path& ffmpeg, const fs::path& ffprobe,
                                                             const std::vector<std::string>& args,
                                                             const fs::path& output, double duration) {
  std::vector<std::string> argv{ffmpeg.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto started = platform::start_child({argv, true, true});
  if (!started) return std::unexpected(started.error());
  const int out_fd = started->take_stdout();
  const int err_fd = started->take_stderr();
  if (out_fd < 0 || err_fd < 0) {
    // The descriptors taken above belong to this function until the watcher starts, so the one
    // that did open is closed here.
    if (out_fd >= 0) ::close(out_fd);
    if (err_fd >= 0) ::close(err_fd);
    return std::unexpected(std::string(out_fd < 0 ? "no stdout" : "no stderr"));
  }
  auto shared = std::make_shared<SharedChild>();
  shared->child = std::move(*started);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto [tx, rx] = quillops::channel<VideoJobEvent>();
  const auto start = Clock::now();
  // The thread gets its own copies of the paths and shared pointers, so it can outlive this call
  // and the returned handle.
  std::thread(watch_ffmpeg_job, tx, tx, tx, ffprobe, output, start, cancel, shared, out_fd, err_fd, duration)
      .detach();
  return EncodeJobHandle{std::move(rx), std::move(shared), std::move(cancel)};
}

void stop_video_job_process(const EncodeJobHandle& handle) {
  // The flag must be set before the kill, so that a watcher that sees the child exit also sees the
  // cancel. The lock is held until the child is reaped, which keeps the watcher from polling it
  // meanwhile.
  handle.cancel->store(true);
  std::lock_guard lock(handle.child->lock);
  handle.child->child.kill();
  (void)handle.child->child.wait();
}

}  // namespace quillmoor

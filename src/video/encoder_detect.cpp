/*
 * Finds usable hardware encoders by reading ffmpeg's own listing and then trying a tiny encode
 * with each candidate it names. detect_video_encoders runs the steps in order and sends a single
 * message with the encoder names and the hwaccel answer. The two parsers work on text alone and
 * start no process. A tool that cannot be run gives an empty list or false, not an error, so the
 * message is still sent.
 */
#include "video/encoder_detect.h"

#include <optional>
#include <thread>

#include "platform/child_process.h"
#include "video/tool_run.h"

namespace quillmoor {

namespace {

// Passes views into `text`, so they must not outlive it. Empty lines in the middle are passed on,
// but a final newline adds no extra line: "a\r\nb\n" gives "a" and "b".
template <class F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    // The last line may lack a newline. Without this break, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would never end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && !is_space(line[j])) ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

std::vector<std::string> parse_hw_encoder_list(std::string_view output) {
  std::vector<std::string> found;
  for_each_line(output, [&](std::string_view line) {
    const auto line_words = words(line);
    // Whole words are compared, so a name that is only part of a longer word, or of a description,
    // does not match. The break keeps a name repeated on one line from being added twice.
    for (std::string_view name : HW_ENCODER_CANDIDATES)
      for (std::string_view w : line_words)
        if (w == name) {
          found.emplace_back(name);
          break;
        }
  });
  return found;
}

bool parse_hwaccel_auto(std::string_view output) {
  bool found = false;
  for_each_line(output, [&](std::string_view line) {
    const auto w = words(line);
    // Requiring a single word keeps a heading or sentence that merely contains "auto" from
    // counting.
    if (w.size() == 1 && w[0] == "auto") found = true;
  });
  return found;
}

std::vector<std::string> hw_encoder_test_args(std::string_view encoder) {
  std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y"};
  if (encoder.ends_with("_qsv")) args.insert(args.end(), {"-init_hw_device", "qsv=hw", "-filter_hw_device", "hw"});
  // The input is two generated black frames and the null muxer discards the result, so the test
  // needs no media file and leaves none behind.
  args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=black:s=320x240:r=30", "-frames:v", "2", "-c:v",
                           std::string(encoder), "-f", "null", "-"});
  return args;
}

std::vector<std::string> list_hw_encoders(const std::filesystem::path& ffmpeg) {
  auto ran = run_tool_captured(ffmpeg, {"-hide_banner", "-encoders"});
  return ran ? parse_hw_encoder_list(ran->stdout_text) : std::vector<std::string>{};
}

bool test_hw_encoder(const std::filesystem::path& ffmpeg, std::string_view encoder) {
  std::vector<std::string> argv{ffmpeg.string()};
  for (std::string& a : hw_encoder_test_args(encoder)) argv.push_back(std::move(a));
  // Output dropped: only the exit status tells.
  auto child = platform::start_child({argv, false, false});
  if (!child) return false;
  auto code = child->wait();
  // A failed wait and a non-zero exit status both count as "does not work".
  return code && *code == 0;
}

std::vector<std::string> test_encoders_parallel(const std::filesystem::path& ffmpeg,
                                                const std::vector<std::string>& candidates) {
  // Sized before any thread starts and never resized, so each thread can write its own slot
  // through a reference without a lock. The slots are read only after the jthreads have joined at
  // the end of the block.
  std::vector<std::optional<std::string>> results(candidates.size());
  {
    std::vector<std::jthread> threads;
    threads.reserve(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
      threads.emplace_back([ffmpeg, name = candidates[i], &slot = results[i]] {
        if (test_hw_encoder(ffmpeg, name)) slot = name;
      });
  }  // every test has ended here
  std::vector<std::string> usable;
  for (auto& r : results)
    if (r) usable.push_back(std::move(*r));
  return usable;
}

bool ffmpeg_has_hwaccel_auto(const std::filesystem::path& ffmpeg) {
  auto ran = run_tool_captured(ffmpeg, {"-hide_banner", "-hwaccels"});
  return ran && parse_hwaccel_auto(ran->stdout_text);
}

void detect_video_encoders(const std::filesystem::path& ffmpeg, const VideoEventSender& sender) {
  const std::vector<std::string> candidates = list_hw_encoders(ffmpeg);
  std::vector<std::string> usable;
  if (!candidates.empty()) usable = test_encoders_parallel(ffmpeg, candidates);
  const bool hwaccel = ffmpeg_has_hwaccel_auto(ffmpeg);
  (void)sender.send(video_event::Encoders{std::move(usable), hwaccel});
}

}  // namespace quillmoor

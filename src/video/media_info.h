// What ffprobe told us about a source video, and the one message type that
// every analysis and encode thread reports with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quillops/channel.h"

namespace quillmoor {

namespace fs = std::filesystem;

// These are plain data types passed between the worker threads and the queue. A probe fills a
// MediaInfo, whose defaults ("?", 0 or empty) stand for values that ffprobe did not give. The
// events wrap such results in one variant, so a single channel type serves both analysis and
// encoding. An encode reports Progress and LogLine events, and Finished carries how it ended.
struct AudioStreamInfo {
  std::string codec = "?";
  std::string language;
  uint32_t channels = 0;
};

struct MediaInfo {
  fs::path path;
  std::string format_name = "?";
  std::string video_codec = "?";
  std::string audio_codec;  // empty: no audio stream
  std::vector<AudioStreamInfo> audio_streams;
  std::string pix_fmt = "?";
  double frame_rate = 0;
  // Bits per second of the video stream, or of the whole container when the stream states none; 0
  // when neither does.
  uint64_t bit_rate = 0;
  double duration = 0;
  uint64_t file_size = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct EncodeProgress {
  float percent = 0;
  double fps = 0;
  double speed = 0;
  std::string bitrate;
};

namespace outcome {
struct Done { double elapsed_s = 0; };
struct InvalidOutput { double elapsed_s = 0; };
// An empty exit_code is shown to the user as "?".
struct Failed { std::optional<int32_t> exit_code; double elapsed_s = 0; bool partial_removed = false; };
// The text is shown after a "could not launch ffmpeg" prefix, so it should hold only the reason.
struct Error { std::string text; };
struct Canceled {};
}  // namespace outcome
using EncodeOutcome = std::variant<outcome::Done, outcome::InvalidOutput, outcome::Failed, outcome::Error,
                                   outcome::Canceled>;

namespace video_event {
struct Encoders { std::vector<std::string> encoders; bool hwaccel_auto = false; };
struct Probed { MediaInfo media; };
struct ProbeFailed { std::string reason; };
struct Progress { EncodeProgress progress; };
struct LogLine { std::string line; };
struct Finished { EncodeOutcome outcome; };
}  // namespace video_event
using VideoJobEvent = std::variant<video_event::Encoders, video_event::Probed, video_event::ProbeFailed,
                                   video_event::Progress, video_event::LogLine, video_event::Finished>;

using VideoEventSender = quillops::Sender<VideoJobEvent>;
using VideoEventReceiver = quillops::Receiver<VideoJobEvent>;

}  // namespace quillmoor

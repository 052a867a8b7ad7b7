// The compression queue: jobs filed from the panes, analysed, started one at
// a time, and what their threads report applied once a frame. Interface
// thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "video/compress_settings.h"
#include "video/encode_runner.h"
#include "video/media_info.h"

namespace quillmoor {

inline constexpr size_t kVideoLogLines = 500;

struct VideoCompressJob {
  VideoCompressSettings settings;
  std::optional<VideoEventReceiver> analysis;
  std::optional<EncodeJobHandle> running;
  fs::path source;
  fs::path ffmpeg;
  fs::path ffprobe;
  std::vector<std::string> encoders;
  fs::path output;
  std::string bitrate_text;
  std::vector<std::string> log;
  std::optional<MediaInfo> media;
  std::optional<std::string> analysis_error;
  std::optional<std::pair<bool, std::string>> outcome;
  uint64_t id = 0;
  double speed = 0;
  double fps = 0;
  float percent = 0;
  bool hwaccel_auto = false;
  bool minimized = false;
  bool waiting = false;

  bool in_preparation() const { return !waiting && !running && !outcome; }
};

struct VideoQueue {
  std::vector<VideoCompressJob> video_jobs;
  uint64_t next_video_job_id = 0;
  std::optional<VideoCompressSettings> last_video_settings;
};

// The error to show when ffmpeg or ffprobe cannot be found, else none.
struct VideoTools { fs::path ffmpeg; fs::path ffprobe; };
std::expected<VideoTools, std::string> find_video_tools();
std::string video_compression_title();

// Files a job for `file` with its analysis started; replaces the job still
// in preparation. Returns the new job's id.
uint64_t file_video_job(VideoQueue& q, const VideoTools& tools, const fs::path& file);
// The same with the analysis receiver given: for tests.
uint64_t file_video_job_with(VideoQueue& q, const VideoTools& tools, const fs::path& file,
                             VideoEventReceiver analysis);

std::optional<size_t> video_job_index(const VideoQueue& q, uint64_t id);
void start_video_job(VideoQueue& q, size_t index);
void request_start(VideoQueue& q, uint64_t id);
void cancel_video_job(VideoQueue& q, size_t index);
void remove_video_job(VideoQueue& q, size_t index);
void start_next_video_job(VideoQueue& q);
// True when a job still has an analysis or an encode in flight.
bool poll_video_jobs(VideoQueue& q);

std::pair<bool, std::string> outcome_message(const EncodeOutcome& outcome);

// The deferred requests a window or the bar makes while it draws.
struct VideoJobRequests {
  std::vector<uint64_t> start, cancel, remove, restore, open_folder, browse;
};
// restore, start, cancel, remove, in that order.
void apply_video_requests(VideoQueue& q, VideoJobRequests& requests);

}  // namespace quillmoor

// One ffmpeg encode in the background: its progress stream and log read on
// threads of their own, the result judged when it ends, a stop on request.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "video/media_info.h"

namespace quillmoor {

struct SharedChild {
  std::mutex lock;
  platform::ChildProcess child;
};

struct EncodeJobHandle {
  VideoEventReceiver events;
  std::shared_ptr<SharedChild> child;
  std::shared_ptr<std::atomic<bool>> cancel;
};

// `output` is removed when the encode fails, is cancelled or writes a file
// that ffprobe cannot read.
[[nodiscard]] std::expected<EncodeJobHandle, std::string> spawn_piped_tool(const fs::path& ffmpeg,
                                                                           const fs::path& ffprobe,
                                                                           const std::vector<std::string>& args,
                                                                           const fs::path& output, double duration);
// Sets the cancel flag, kills ffmpeg and waits for it to end.
void stop_video_job_process(const EncodeJobHandle& handle);

// ffmpeg's "-progress" key=value lines, one at a time.
class ProgressReader {
 public:
  explicit ProgressReader(double duration) : duration_(duration) {}
  // The Progress to send for this line, when there is one.
  std::optional<EncodeProgress> line(std::string_view line);

 private:
  double duration_;
  EncodeProgress current_;
  float last_sent_ = -1;
};

// Reads `fd` line by line (invalid UTF-8 decoded lossily, so the writer is
// never left blocked on a full pipe) until its end, then closes it.
void read_lines(int fd, const std::function<void(std::string)>& each_line);

}  // namespace quillmoor

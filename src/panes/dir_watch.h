// Watches the shown local folders and debounces their change events: a
// change is reported once its last event is 400 ms old, or its first event
// 2 s old while events keep coming.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "entries/paths.h"
#include "platform/inotify_watch.h"
#include "platform/repaint_request.h"

namespace quillmoor {

namespace fs = std::filesystem;

// The stamp key of a folder: its normalised path text without trailing
// separators. Only '/' is trimmed: a trailing '\' belongs to a Linux name.
std::string trim_trailing_separators(const fs::path& path);

class DirWatcher {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  static constexpr std::chrono::milliseconds kQuiet{400};
  static constexpr std::chrono::milliseconds kMaxDelay{2000};
  static constexpr std::chrono::milliseconds kEventRepaint{450};

  // Without `with_platform_watcher` (or when the system refuses one)
  // nothing is ever watched and every shown folder follows the 30-second rule.
  explicit DirWatcher(RepaintRequester repaint, Clock clock = {}, bool with_platform_watcher = true);

  void sync_watched(const std::vector<fs::path>& wanted);
  // True once for a debounced change of `folder` (its stamp is then removed).
  bool take_change(const fs::path& folder);
  void forget(const fs::path& folder);
  // The platform watcher's callback; runs on its thread.
  void on_event(const platform::WatchResult& result);

  bool has_platform_watcher() const { return watcher_ != nullptr; }
  bool is_watched(const fs::path& folder) const { return watched_.contains(folder); }
  bool has_failed(const fs::path& folder) const { return failed_.contains(folder); }
  TimePoint now() const { return clock_(); }

 private:
  struct Stamps {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<TimePoint, TimePoint>> first_last;
  };
  static void stamp_event(Stamps& stamps, const RepaintRequester& repaint, const Clock& clock,
                          const platform::WatchResult& result);

  std::unique_ptr<platform::FolderWatcher> watcher_;
  RepaintRequester repaint_;
  PathSet watched_;
  PathSet failed_;
  std::shared_ptr<Stamps> stamps_;
  Clock clock_;
};

}  // namespace quillmoor

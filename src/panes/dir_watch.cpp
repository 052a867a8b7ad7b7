/*
 * Gathers bursts of folder events into single change reports. The watcher's callback stamps a
 * first and last event time per folder key and asks for a repaint; the caller then polls
 * take_change, which removes a stamp once it has settled. The stamp map is shared with the
 * callback under a mutex, while the watched and failed sets have no lock, so sync_watched must not
 * run beside their readers.
 */
#include "panes/dir_watch.h"

#include <unordered_set>

namespace quillmoor {

std::string trim_trailing_separators(const fs::path& path) {
  std::string key = path_key(path);
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

DirWatcher::DirWatcher(RepaintRequester repaint, Clock clock, bool with_platform_watcher)
    : repaint_(std::move(repaint)), stamps_(std::make_shared<Stamps>()), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  if (!with_platform_watcher) return;
  // The callback holds copies and a share of the stamps, not `this`, so a late event still finds
  // live state.
  auto created = platform::FolderWatcher::create(
      [stamps = stamps_, repaint = repaint_, clock = clock_](platform::WatchResult result) {
        stamp_event(*stamps, repaint, clock, result);
      });
  // log: folder watching is off for this run when the watcher cannot be made.
  if (created) watcher_ = std::move(*created);
}

void DirWatcher::on_event(const platform::WatchResult& result) { stamp_event(*stamps_, repaint_, clock_, result); }

void DirWatcher::stamp_event(Stamps& stamps, const RepaintRequester& repaint, const Clock& clock,
                             const platform::WatchResult& result) {
  const auto* event = std::get_if<platform::WatchEvent>(&result);
  if (!event) return;  // errors are dropped
  if (event->kind == platform::WatchEventKind::Access) return;  // reading changes nothing shown
  const TimePoint now = clock();
  {
    std::lock_guard lock(stamps.mutex);
    auto stamp = [&](const fs::path& p) {
      auto [it, inserted] = stamps.first_last.try_emplace(trim_trailing_separators(p), now, now);
      if (!inserted) it->second.second = now;
    };
    for (const fs::path& p : event->paths) {
      // A changed file alters its parent's listing; the path itself may be a shown folder.
      if (auto parent = path_parent(p)) stamp(*parent);
      stamp(p);
    }
  }
  request_repaint(repaint, kEventRepaint);
}

bool DirWatcher::take_change(const fs::path& folder) {
  const TimePoint now = clock_();
  {
    std::lock_guard lock(stamps_->mutex);
    auto it = stamps_->first_last.find(trim_trailing_separators(folder));
    if (it == stamps_->first_last.end()) return false;
    // Events at 0, 300 and 600 ms leave (0, 600): a call at 900 still waits, one at 1000 reports.
    // If events never pause, the first one's age ends the wait at 2000.
    auto [first, last] = it->second;
    // A stamp in the future counts as fresh: negative ages are below both limits.
    bool settling = now - last < kQuiet && now - first < kMaxDelay;
    if (!settling) {
      stamps_->first_last.erase(it);
      return true;
    }
  }
  // No further event may come to wake the caller, so the next look is booked here.
  request_repaint(repaint_, kQuiet);
  return false;
}

void DirWatcher::forget(const fs::path& folder) {
  std::lock_guard lock(stamps_->mutex);
  stamps_->first_last.erase(trim_trailing_separators(folder));
}

void DirWatcher::sync_watched(const std::vector<fs::path>& wanted) {
  if (!watcher_) return;
  PathSet want(wanted.begin(), wanted.end());
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (want.contains(*it)) {
      ++it;
      continue;
    }
    (void)watcher_->unwatch(*it);  // an unwatch error changes nothing for us
    it = watched_.erase(it);
  }
  // A folder no longer shown loses its failure mark and gets a new try when it returns.
  for (auto it = failed_.begin(); it != failed_.end();) {
    if (want.contains(*it)) ++it;
    else it = failed_.erase(it);
  }
  for (const fs::path& folder : wanted) {
    if (watched_.contains(folder) || failed_.contains(folder)) continue;
    if (watcher_->watch(folder)) watched_.insert(folder);
    else failed_.insert(folder);  // not retried while it stays shown
  }
}

}  // namespace quillmoor

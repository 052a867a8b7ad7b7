// Keeps the two shown local folders up to date: debounced changes of watched
// folders, and every 30 seconds (or when the window shows again) for network
// folders and folders that could not be watched. Listing runs on a
// background thread; an unchanged result leaves the tab untouched.
//
// The application object holds a ShownFolderRefresh and calls
// refresh_shown_folders once per frame, after every other channel.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "panes/dir_watch.h"
#include "panes/drives.h"
#include "panes/local_listing.h"
#include "panes/pane.h"
#include "quillops/channel.h"
#include "platform/repaint_request.h"

namespace quillmoor {

inline constexpr std::chrono::seconds kUnwatchedRefresh{30};
inline constexpr std::chrono::milliseconds kRelistPoll{100};

// Boxed: moving the listing through the channel stays one pointer.
using RelistMessage = std::unique_ptr<LocalListing>;

struct RelistJob {
  quillops::Receiver<RelistMessage> receiver;
  fs::path folder;
};

// Per side, index 0 = left, 1 = right.
struct ShownFolderRefresh {
  std::array<std::optional<RelistJob>, 2> relist_jobs;
  std::array<std::optional<std::pair<fs::path, DirWatcher::TimePoint>>, 2> last_relist;
  std::array<bool, 2> refresh_pending{false, false};
  bool window_was_visible = true;
};

// Under the mount point of a network drive of the list.
bool is_network_folder(const fs::path& folder, const std::vector<DriveInfo>& drives);

// Body of a re-listing thread.
void folder_listing_thread(quillops::Sender<RelistMessage> sender, fs::path folder, bool show_hidden);

// One frame's refresh step. Asks `repaint` for the next frame it needs and
// returns that delay (none when nothing is due).
std::optional<std::chrono::milliseconds> refresh_shown_folders(ShownFolderRefresh& state, Pane& left,
                                                               Pane& right, DirWatcher& watcher,
                                                               const std::vector<DriveInfo>& drives,
                                                               bool window_hidden, bool show_hidden,
                                                               const RepaintRequester& repaint);

}  // namespace quillmoor

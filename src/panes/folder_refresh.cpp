/*
 * Runs once per frame for both panes: hands the watcher the local folders on show, turns its
 * changes into pending flags per side, takes in listings finished by background threads and starts
 * new ones when due. A side has at most one listing job. While that job's channel is still empty
 * the rest of the side's step is skipped, and a change seen meanwhile stays pending. The shortest
 * delay either side needs becomes the repaint request.
 */
#include "panes/folder_refresh.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace quillmoor {

namespace {

using std::chrono::milliseconds;

std::optional<fs::path> shown_folder(const Pane& pane) {
  const Tab& tab = pane.active_tab();
  // A duplicated archive or server tab keeps its program-made path: no folder.
  if (!tab.is_local() || is_virtual_path(tab.path)) return std::nullopt;
  return tab.path;
}

void lower_to(std::optional<milliseconds>& wake, milliseconds delay) {
  if (delay < milliseconds(0)) delay = milliseconds(0);
  if (!wake || delay < *wake) wake = delay;
}

}  // namespace

bool is_network_folder(const fs::path& folder, const std::vector<DriveInfo>& drives) {
  for (const DriveInfo& d : drives) {
    if (d.network && path_starts_with(folder, d.root)) return true;
  }
  return false;
}

void folder_listing_thread(quillops::Sender<RelistMessage> sender, fs::path folder, bool show_hidden) {
  sender.send(std::make_unique<LocalListing>(list_local_folder(folder, show_hidden)));  // a closed channel is fine
}

std::optional<milliseconds> refresh_shown_folders(ShownFolderRefresh& state, Pane& left, Pane& right,
                                                  DirWatcher& watcher, const std::vector<DriveInfo>& drives,
                                                  bool window_hidden, bool show_hidden,
                                                  const RepaintRequester& repaint) {
  // Read before it is overwritten: the old value tells further down whether this is the first
  // frame after the window was hidden.
  const bool was_visible = state.window_was_visible;
  state.window_was_visible = !window_hidden;

  std::array<Pane*, 2> panes{&left, &right};
  std::array<std::optional<fs::path>, 2> shown{shown_folder(left), shown_folder(right)};

  std::vector<fs::path> wanted;
  for (const auto& s : shown) {
    if (s) wanted.push_back(*s);
  }
  watcher.sync_watched(wanted);

  std::array<bool, 2> changed{false, false};
  if (shown[0]) changed[0] = watcher.take_change(*shown[0]);
  if (shown[1]) {
    // With both panes on one folder the left side's answer serves both, so the watcher is asked
    // once per folder.
    changed[1] = (shown[0] && path_equal(*shown[0], *shown[1])) ? changed[0] : watcher.take_change(*shown[1]);
  }
  for (size_t i = 0; i < 2; ++i) {
    if (changed[i]) state.refresh_pending[i] = true;
  }

  std::optional<milliseconds> wake;
  const auto now = watcher.now();
  for (size_t i = 0; i < 2; ++i) {
    if (state.relist_jobs[i]) {
      auto got = state.relist_jobs[i]->receiver.try_recv();
      // Empty means the thread is still listing. Any other outcome, a closed channel included,
      // ends the job and frees the side for another.
      if (!got && got.error == quillops::RecvError::Empty) {
        lower_to(wake, kRelistPoll);
        continue;
      }
      RelistJob job = std::move(*state.relist_jobs[i]);
      state.relist_jobs[i].reset();
      if (got) {
        Tab& tab = panes[i]->active_tab();
        // The tab may have moved on while the thread ran; a listing of some other folder is
        // dropped.
        if (tab.is_local() && path_equal(tab.path, job.folder)) tab.apply_listing(std::move(**got.value), true);
        state.last_relist[i] = {job.folder, now};
      }
    }

    if (!shown[i]) {
      state.last_relist[i].reset();
      state.refresh_pending[i] = false;
      continue;
    }
    const fs::path& folder = *shown[i];
    if (!state.last_relist[i] || !path_equal(state.last_relist[i]->first, folder)) {
      state.last_relist[i] = {folder, now};
      state.refresh_pending[i] = false;
      watcher.forget(folder);  // a folder just shown has just been listed
    }
    if (window_hidden) continue;  // changes wait in refresh_pending

    bool start = false;
    if (watcher.is_watched(folder) && !is_network_folder(folder, drives)) {
      start = state.refresh_pending[i];
    } else {
      // At 12 s elapsed nothing starts and the wake is lowered to 18 s; at 30 s, or when the
      // window has just come back, a listing starts.
      auto elapsed = std::chrono::duration_cast<milliseconds>(now - state.last_relist[i]->second);
      if (!was_visible || elapsed >= kUnwatchedRefresh || state.refresh_pending[i]) start = true;
      else lower_to(wake, kUnwatchedRefresh - elapsed);
    }
    if (!start) continue;

    auto [tx, rx] = quillops::channel<RelistMessage>();
    try {
      std::thread(folder_listing_thread, std::move(tx), folder, show_hidden).detach();
    } catch (const std::system_error&) {
      // log: no thread for a re-listing; the folder waits for its next change or 30 s.
      state.refresh_pending[i] = false;
      // Counting the failed attempt as a listing keeps an unwatched folder from trying again on
      // every frame.
      state.last_relist[i] = {folder, now};
      continue;
    }
    state.relist_jobs[i] = RelistJob{std::move(rx), folder};
    state.refresh_pending[i] = false;
    lower_to(wake, kRelistPoll);
  }

  if (wake) request_repaint(repaint, *wake);
  return wake;
}

}  // namespace quillmoor

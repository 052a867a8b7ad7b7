/*
 * Checks how changes in folders reach the two panes. The first tests feed events to DirWatcher by
 * hand under a fake clock, so the waiting times are exact. The next use real file system events,
 * and the last run refresh_shown_folders frame by frame, as the window would, with
 * ShownFolderRefresh holding the state between frames, index 0 for the left pane and 1 for the
 * right. A frame has to run before a file is changed, because that is what sets up the watch.
 * Tests on real events or listings poll until the result appears.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "panes/dir_watch.h"
#include "panes/folder_refresh.h"
#include "pane_test_files.h"
#include "wait.h"

using namespace quillmoor;
using namespace std::chrono_literals;
using platform::WatchEvent;
using platform::WatchEventKind;

namespace {

// Records each delay for which a repaint was asked. The mutex lets a request arrive from another
// thread while the test reads. The requester keeps a pointer to this object, which therefore has
// to outlive the watcher using it.
struct Repaints {
  std::mutex mutex;
  std::vector<std::chrono::milliseconds> asked;
  RepaintRequester requester() {
    return [this](std::chrono::milliseconds d) {
      std::lock_guard lock(mutex);
      asked.push_back(d);
    };
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return asked.size();
  }
};

// Time moves only when a test changes now; the clock handed out reads it by reference, so a
// watcher sees the change at once. It starts at one hour, so the first event is not stamped with
// the zero time point.
struct FakeClock {
  DirWatcher::TimePoint now{std::chrono::hours(1)};
  DirWatcher::Clock clock() {
    return [this] { return now; };
  }
};

class DebounceTest : public ::testing::Test {
 protected:
  FakeClock time;
  Repaints repaints;
  // The last argument turns the platform watcher off, so the only events are those passed in by
  // event(). Declared after time and repaints, because it uses both and must be destroyed first.
  DirWatcher watcher{repaints.requester(), time.clock(), false};
  void event(const char* path, WatchEventKind kind = WatchEventKind::Create) {
    watcher.on_event(WatchEvent{kind, {path}});
  }
};

TEST_F(DebounceTest, ReportedAfterQuietPeriodOnce) {
  event("/d/file");
  // 450 ms is a little more than the 400 ms of quiet a change needs, so the frame asked for here
  // finds it settled.
  EXPECT_EQ(repaints.asked.back(), 450ms);
  time.now += 399ms;
  EXPECT_FALSE(watcher.take_change("/d"));
  // At 399 ms the change is still too young, and the failed attempt asks for another frame. At 400
  // ms it is reported, and taking it uses it up.
  EXPECT_EQ(repaints.asked.back(), 400ms);
  time.now += 1ms;
  EXPECT_TRUE(watcher.take_change("/d"));
  EXPECT_FALSE(watcher.take_change("/d"));
  EXPECT_TRUE(watcher.take_change("/d/file"));  // the path itself is stamped too
}

TEST_F(DebounceTest, ContinuousEventsReportAboutEveryTwoSecondsAndOnceAfterTheyStop) {
  std::vector<std::chrono::milliseconds> reports;
  const auto start = time.now;
  // With an event every 100 ms the folder never gets 400 ms of quiet, so reports during this loop
  // can come only from the limit on how long a change may be held back.
  for (int step = 0; step <= 100; ++step) {  // every 100 ms for 10 s
    event("/d/growing.log", WatchEventKind::Modify);
    if (watcher.take_change("/d")) reports.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(time.now - start));
    time.now += 100ms;
  }
  // No more events, only frames: this gives the last change time to settle.
  for (int step = 0; step < 10; ++step) {
    if (watcher.take_change("/d")) reports.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(time.now - start));
    time.now += 100ms;
  }
  ASSERT_GE(reports.size(), 5u);
  // The last gap is left out, as it ends with the report after the quiet period and may be shorter
  // than 2 s.
  for (size_t i = 1; i + 1 < reports.size(); ++i) {
    auto gap = reports[i] - reports[i - 1];
    EXPECT_GE(gap, 2000ms);
    EXPECT_LE(gap, 2200ms);
  }
  // The last event came at 10000 ms, and 400 ms of quiet follow it.
  EXPECT_EQ(reports.back(), 10400ms);
}

TEST_F(DebounceTest, ReadsAndErrorsAreIgnoredWithoutRepaint) {
  event("/d/read-only", WatchEventKind::Access);
  watcher.on_event(platform::WatchError{"boom"});
  EXPECT_EQ(repaints.count(), 0u);
  // Far beyond the quiet period, so the missing report means that nothing was stamped, not that it
  // has yet to settle.
  time.now += 5s;
  EXPECT_FALSE(watcher.take_change("/d"));
}

TEST_F(DebounceTest, KeysIgnoreTrailingSlashesButKeepBackslashes) {
  EXPECT_EQ(trim_trailing_separators("/a/b/"), trim_trailing_separators("/a/b"));
  EXPECT_EQ(trim_trailing_separators("/a//b"), "/a/b");
  EXPECT_NE(trim_trailing_separators("/a/b\\"), trim_trailing_separators("/a/b"));
  event("/d/x");
  time.now += 1s;
  // Asked first on purpose: a successful take uses up the stamp, and after it this check would
  // pass for any spelling.
  EXPECT_FALSE(watcher.take_change("/d\\"));
  EXPECT_TRUE(watcher.take_change("/d/"));
}

TEST_F(DebounceTest, ForgetDropsTheStamp) {
  event("/d/x");
  // Forgotten before it settles; a second later nothing is left to report.
  watcher.forget("/d");
  time.now += 1s;
  EXPECT_FALSE(watcher.take_change("/d"));
}

// ---- the real watcher ----

bool wait_for(const std::function<bool()>& done) { return qmtest::eventually(done); }

TEST(FolderWatchTest, SyncWatchesWantedFoldersAndDoesNotRetryFailures) {
  qmtest::TempDir t;
  fs::create_directory(t / "a");
  fs::create_directory(t / "b");
  DirWatcher w({});
  ASSERT_TRUE(w.has_platform_watcher());
  w.sync_watched({t / "a", t / "missing"});
  EXPECT_TRUE(w.is_watched(t / "a"));
  EXPECT_TRUE(w.has_failed(t / "missing"));
  // The folder exists now, but it stayed in the wanted list, so the remembered failure stands and
  // no new attempt is made.
  fs::create_directory(t / "missing");
  w.sync_watched({t / "b", t / "missing"});
  EXPECT_FALSE(w.is_watched(t / "a"));
  EXPECT_TRUE(w.is_watched(t / "b"));
  EXPECT_TRUE(w.has_failed(t / "missing"));
  // Leaving the wanted list is what clears the failure.
  w.sync_watched({t / "b"});
  EXPECT_FALSE(w.has_failed(t / "missing"));
}

TEST(FolderWatchTest, ReportsCreateRenameAndDeleteOfAWatchedFolder) {
  qmtest::TempDir t;
  const fs::path folder = t / "watched", sentinel = t / "sentinel";
  fs::create_directory(folder);
  fs::create_directory(sentinel);
  DirWatcher w({});
  w.sync_watched({folder, sentinel});
  ASSERT_TRUE(w.is_watched(folder));
  ASSERT_TRUE(w.is_watched(sentinel));
  // Polls until the change is reported and thereby takes it, so each step below starts with no
  // change left over from the one before.
  auto settled = [&](const fs::path& f) { return wait_for([&] { return w.take_change(f); }); };
  qmtest::make_file(folder / "new.txt");
  EXPECT_TRUE(settled(folder));
  fs::rename(folder / "new.txt", folder / "renamed.txt");
  EXPECT_TRUE(settled(folder));
  fs::remove(folder / "renamed.txt");
  EXPECT_TRUE(settled(folder));
  // A file that is only read changes nothing. The events of one watcher come
  // in order: once a sentinel file's change is reported, everything done
  // before it has been seen and has settled too.
  auto sentinel_round = [&](const char* name) {
    // Each round needs a new name, so that it creates a file.
    qmtest::make_file(sentinel / name);
    return settled(sentinel);
  };
  qmtest::make_file(folder / "quiet.txt", 10);
  ASSERT_TRUE(sentinel_round("before-the-read"));
  // The sentinel round took only the sentinel's change. The one from writing quiet.txt is still
  // waiting and must be taken here, or the last check would mistake it for an effect of reading.
  EXPECT_TRUE(w.take_change(folder));  // the writing of quiet.txt
  (void)qmtest::read_file(folder / "quiet.txt");
  ASSERT_TRUE(sentinel_round("after-the-read"));
  EXPECT_FALSE(w.take_change(folder));
}

// ---- re-listing of the shown folders ----

class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(t / "left");
    fs::create_directory(t / "right");
  }
  // One frame over both panes. The result is how long the window may sleep before the next frame
  // is needed, or empty if no wake-up is needed.
  std::optional<std::chrono::milliseconds> frame(DirWatcher& w, bool hidden = false) {
    return refresh_shown_folders(state, left, right, w, drives, hidden, false, repaints.requester());
  }
  bool shows(const Pane& pane, const char* name) {
    return qmtest::find_entry(pane.active_tab().entries, name) != nullptr;
  }
  // Runs frames (real time) until `done`.
  bool frames_until(DirWatcher& w, const std::function<bool()>& done) {
    return wait_for([&] {
      frame(w);
      return done();
    });
  }

  // Declared first, so the folders are made before the panes list them and outlive them.
  qmtest::TempDir t;
  Pane left{t / "left"};
  Pane right{t / "right"};
  ShownFolderRefresh state;
  std::vector<DriveInfo> drives;
  Repaints repaints;
};

TEST_F(RefreshTest, WatchedFolderPicksUpCreateRenameAndDeleteWithinTheDebounce) {
  DirWatcher w(repaints.requester());
  // The first frame starts the watches; a file made before it would go unnoticed.
  frame(w);
  ASSERT_TRUE(w.is_watched(t / "left"));
  qmtest::make_file(t / "left" / "made.txt");
  ASSERT_TRUE(frames_until(w, [&] { return shows(left, "made.txt"); }));
  // The event itself asked for the frame that takes the settled change.
  {
    std::lock_guard lock(repaints.mutex);
    EXPECT_NE(std::find(repaints.asked.begin(), repaints.asked.end(), DirWatcher::kEventRepaint),
              repaints.asked.end());
  }
  fs::rename(t / "left" / "made.txt", t / "left" / "moved.txt");
  // Both halves are needed: the old name has to go as well as the new one appear.
  ASSERT_TRUE(frames_until(w, [&] { return shows(left, "moved.txt") && !shows(left, "made.txt"); }));
  fs::remove(t / "left" / "moved.txt");
  ASSERT_TRUE(frames_until(w, [&] { return !shows(left, "moved.txt"); }));
  EXPECT_FALSE(shows(right, "made.txt"));
}

TEST_F(RefreshTest, UnchangedResultLeavesTheTabUndisturbed) {
  DirWatcher w(repaints.requester());
  qmtest::make_file(t / "left" / "a");
  qmtest::make_file(t / "left" / "b");
  left.active_tab().navigate(false);
  frame(w);
  Tab& tab = left.active_tab();
  // Index 2 is b, after ".." and a. Cursor, selection and half-typed path are the things a
  // careless re-listing would reset.
  tab.cursor = 2;
  tab.toggle_selection(t / "left" / "a");
  tab.path_text = "typing";
  state.refresh_pending[0] = true;  // as after a change that touched nothing listed
  // Waits for both, since either a pending request or a running job could still bring a result
  // that disturbs the tab.
  ASSERT_TRUE(frames_until(w, [&] { return !state.relist_jobs[0] && !state.refresh_pending[0]; }));
  EXPECT_EQ(tab.cursor, 2u);
  EXPECT_EQ(tab.path_text, "typing");
  EXPECT_TRUE(tab.selection.contains(t / "left" / "a"));
}

TEST_F(RefreshTest, BothPanesOnOneFolderBothRelist) {
  right.active_tab().go_to(t / "left", false);
  DirWatcher w(repaints.requester());
  frame(w);
  qmtest::make_file(t / "left" / "shared.txt");
  // A change can be taken only once per folder, so that single report has to serve both panes.
  ASSERT_TRUE(frames_until(w, [&] { return shows(left, "shared.txt") && shows(right, "shared.txt"); }));
}

TEST_F(RefreshTest, WhileHiddenChangesWaitForTheFirstVisibleFrame) {
  DirWatcher w(repaints.requester());
  frame(w);
  qmtest::make_file(t / "left" / "later.txt");
  // While hidden the change is noted as pending but no job starts. That note is what the first
  // visible frame acts on.
  ASSERT_TRUE(wait_for([&] {
    frame(w, true);
    return state.refresh_pending[0];
  }));
  frame(w, true);
  EXPECT_FALSE(state.relist_jobs[0].has_value());
  EXPECT_FALSE(shows(left, "later.txt"));
  frame(w, false);
  EXPECT_TRUE(state.relist_jobs[0].has_value());
  ASSERT_TRUE(frames_until(w, [&] { return shows(left, "later.txt"); }));
}

TEST_F(RefreshTest, UnwatchedFoldersFollowTheThirtySecondRule) {
  FakeClock time;
  DirWatcher w(repaints.requester(), time.clock(), false);  // nothing can be watched
  auto wake = frame(w);
  ASSERT_TRUE(wake.has_value());
  // Without a watch the only trigger is time: the frame asks to be woken after 30 s, at 29 s it
  // asks for the remaining second, and at 30 s it starts the job and then polls for the result.
  EXPECT_EQ(*wake, 30s);
  qmtest::make_file(t / "left" / "slow.txt");
  time.now += 29s;
  EXPECT_EQ(frame(w), std::optional<std::chrono::milliseconds>(1s));
  EXPECT_FALSE(state.relist_jobs[0].has_value());
  time.now += 1s;
  EXPECT_EQ(frame(w), std::optional<std::chrono::milliseconds>(kRelistPoll));
  ASSERT_TRUE(frames_until(w, [&] { return shows(left, "slow.txt"); }));
  // 30 s after each result again; at once when the window shows again
  frame(w, true);
  // The fake clock has not moved since the last listing, so this job starts because the window
  // shows again, not because time ran out.
  frame(w, false);
  EXPECT_TRUE(state.relist_jobs[0].has_value());
}

TEST_F(RefreshTest, NetworkFoldersFollowTheThirtySecondRuleEvenWhenWatched) {
  FakeClock time;
  DirWatcher w(repaints.requester(), time.clock());
  // Makes the left folder a network mount; folders below it count as network folders too, while
  // the right one stays local.
  drives.push_back(DriveInfo{t / "left", "server:/export", 0, 0, false, true});
  EXPECT_TRUE(is_network_folder(t / "left" / "x", drives));
  EXPECT_FALSE(is_network_folder(t / "right", drives));
  frame(w);
  EXPECT_TRUE(w.is_watched(t / "left"));
  // Both folders are watched and neither has changed. After 30 s only the left one is listed
  // again.
  time.now += 30s;
  frame(w);
  EXPECT_TRUE(state.relist_jobs[0].has_value());
  EXPECT_FALSE(state.relist_jobs[1].has_value());  // the local one waits for a change
}

TEST_F(RefreshTest, ResultForAFolderNoLongerShownIsDropped) {
  FakeClock time;
  DirWatcher w(repaints.requester(), time.clock(), false);
  frame(w);
  qmtest::make_file(t / "left" / "x.txt");
  time.now += 30s;
  frame(w);
  ASSERT_TRUE(state.relist_jobs[0].has_value());
  // The listing is done before the tab moves: wait for its result, and put
  // it back where the next frame looks for it.
  {
    // Waiting here rather than in a frame keeps the result from being applied early. It is sent
    // again through a new channel under the same folder, so the next frame is certain to find a
    // finished listing.
    RelistJob job = std::move(*state.relist_jobs[0]);
    auto listing = job.receiver.recv_timeout(qmtest::kWaitLimit);
    ASSERT_TRUE(listing) << "the re-listing never ended";
    auto [tx, rx] = quillops::channel<RelistMessage>();
    tx.send(std::move(*listing.value));
    state.relist_jobs[0] = RelistJob{std::move(rx), job.folder};
  }
  // The tab moves while the finished listing of the left folder is waiting. The next frame has to
  // use up the job without putting x.txt into the folder now shown.
  left.active_tab().go_to(t / "right", false);
  qmtest::make_file(t / "right" / "only-right");
  frame(w);
  EXPECT_FALSE(state.relist_jobs[0].has_value());
  EXPECT_EQ(left.active_tab().path, t / "right");
  EXPECT_FALSE(shows(left, "x.txt"));
}

TEST_F(RefreshTest, ArchiveTabsHaveNoWatchAndNoRelisting) {
  qmtest::make_file(t / "left" / "a.zip");
  DirWatcher w(repaints.requester());
  // The archive lies in the left folder, but the tab now shows its contents, so that folder is no
  // longer one to watch.
  left.active_tab().enter_archive(ArchiveLocation{t / "left" / "a.zip", archive_virtual_root(1), {}}, false);
  frame(w);
  EXPECT_FALSE(w.is_watched(t / "left"));
  EXPECT_FALSE(state.last_relist[0].has_value());
  // Set by hand: the frame has to clear the request without starting a job, or it would stay
  // pending for as long as the archive is shown.
  state.refresh_pending[0] = true;
  frame(w);
  EXPECT_FALSE(state.refresh_pending[0]);
  EXPECT_FALSE(state.relist_jobs[0].has_value());
}

}  // namespace

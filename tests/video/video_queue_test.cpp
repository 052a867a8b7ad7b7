/*
 * Follows video jobs through the queue: filing, analysis, start, waiting, outcome and removal.
 * Analysis results reach a job as events on a channel, and the queue takes them in only when
 * poll_video_jobs is called. Most tests file a job with a channel they feed themselves, so no
 * analysis process runs; the last one encodes two clips with the real ffmpeg. Jobs sit in a vector
 * and are looked up by id to start them, but by index to cancel or remove them.
 */
#include <gtest/gtest.h>

#include "app_language.h"
#include "temp_dir.h"
#include "video/media_probe.h"
#include "video/video_queue.h"
#include "video_tools_fixture.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

// The height matters beyond the size: it ends up in the output name, as in a_h264_48p.mp4.
MediaInfo queue_media(const fs::path& path) {
  MediaInfo m;
  m.path = path;
  m.width = 64;
  m.height = 48;
  m.duration = 1;
  return m;
}

// A filed job whose analysis messages the test sends itself.
struct FedJob {
  uint64_t id;
  // As long as this lives, the job's analysis counts as unfinished; dropping it closes the
  // channel.
  VideoEventSender tx;
};

FedJob file_fed(VideoQueue& q, const fs::path& file) {
  auto [tx, rx] = quillops::channel<VideoJobEvent>();
  const uint64_t id = file_video_job_with(q, {"/bin/false", "/bin/false"}, file, std::move(rx));
  return {id, std::move(tx)};
}

TEST(VideoQueue, FilingReplacesOnlyTheJobInPreparation) {
  VideoQueue q;
  auto a = file_fed(q, "/v/a.mp4");
  auto b = file_fed(q, "/v/b.mp4");
  EXPECT_EQ(a.id, 1u);
  EXPECT_EQ(b.id, 2u);
  ASSERT_EQ(q.video_jobs.size(), 1u);
  EXPECT_EQ(q.video_jobs[0].source, "/v/b.mp4");
  EXPECT_FALSE(a.tx.connected());  // the replaced job's channel went with it
  // A job with an outcome is no longer in preparation, so filing c adds to the list instead of
  // replacing b. Ids count on regardless of replaced jobs, hence 3 with two jobs in the list.
  q.video_jobs[0].outcome = std::pair{true, std::string("Done")};
  auto c = file_fed(q, "/v/c.mp4");
  EXPECT_EQ(c.id, 3u);
  EXPECT_EQ(q.video_jobs.size(), 2u);
}

TEST(VideoQueue, PollAppliesAnalysisAndDropsTheChannel) {
  qmtest::TempDir dir;
  VideoQueue q;
  q.last_video_settings = VideoCompressSettings{};
  q.last_video_settings->hevc = true;
  auto job = file_fed(q, dir / "a.mp4");
  EXPECT_TRUE(q.video_jobs[0].settings.hevc);  // the remembered settings
  ASSERT_TRUE(job.tx.send(video_event::Probed{queue_media(dir / "a.mp4")}));
  ASSERT_TRUE(job.tx.send(video_event::Encoders{{"h264_qsv"}, true}));
  EXPECT_TRUE(poll_video_jobs(q));
  const VideoCompressJob& j = q.video_jobs[0];
  ASSERT_TRUE(j.media);
  // The name is built from the source name, the codec and the height: hevc is on and the clip is
  // 48 high, so _h265_48p is added.
  EXPECT_EQ(j.output, dir / "a_h265_48p.mp4");
  EXPECT_EQ(j.encoders, std::vector<std::string>{"h264_qsv"});
  EXPECT_TRUE(j.hwaccel_auto);
  // Assigning an empty sender drops the old one. The next poll finds the channel closed and lets
  // go of the analysis.
  job.tx = {};
  EXPECT_FALSE(poll_video_jobs(q));  // nothing in flight: no frames asked for
  EXPECT_FALSE(q.video_jobs[0].analysis);
}

TEST(VideoQueue, ProbeFailureAndWaitingCancel) {
  VideoQueue q;
  auto job = file_fed(q, "/v/a.mp3");
  ASSERT_TRUE(job.tx.send(video_event::ProbeFailed{"/v/a.mp3"}));
  (void)poll_video_jobs(q);
  EXPECT_EQ(q.video_jobs[0].analysis_error, "/v/a.mp3");
  q.video_jobs[0].waiting = true;
  cancel_video_job(q, 0);  // a waiting job is simply dequeued
  EXPECT_TRUE(q.video_jobs.empty());
}

TEST(VideoQueue, OutcomeMessages) {
  qmtest::ScopedAppLanguage english(1);
  // 65 s splits into 1 min and 5 s, with the seconds padded to two digits.
  EXPECT_EQ(outcome_message(outcome::Done{65}), std::pair(true, std::string("Done in 1 min 05 s.")));
  EXPECT_EQ(outcome_message(outcome::Failed{-1, 3, true}).second, "Failed (code -1) after 3 s - partial file removed.");
  // With no exit code to show, the text has "?", and with the flag false it says nothing about a
  // partial file.
  EXPECT_EQ(outcome_message(outcome::Failed{std::nullopt, 3, false}).second, "Failed (code ?) after 3 s.");
  EXPECT_EQ(outcome_message(outcome::InvalidOutput{2}).second,
            "Done in 2 s but the resulting file is invalid (removed).");
  EXPECT_EQ(outcome_message(outcome::Error{"boom"}).second, "Could not launch ffmpeg: boom");
  EXPECT_EQ(outcome_message(outcome::Canceled{}), std::pair(false, std::string("Canceled.")));
  // Takes over from the English setting for the rest of the test. Locals are destroyed in reverse
  // order, so it is undone first.
  qmtest::ScopedAppLanguage french(0);
  EXPECT_EQ(outcome_message(outcome::Canceled{}).second, "Annule.");
  EXPECT_EQ(outcome_message(outcome::Error{"x"}).second, "Impossible de lancer ffmpeg : x");
}

TEST(VideoQueue, LaunchFailureEndsTheJob) {
  qmtest::ScopedAppLanguage english(1);
  qmtest::TempDir dir;
  VideoQueue q;
  auto job = file_fed(q, dir / "a.mp4");
  // Changed after filing, which shows that the start takes the program path from the job itself.
  q.video_jobs[0].ffmpeg = dir / "missing-ffmpeg";
  ASSERT_TRUE(job.tx.send(video_event::Probed{queue_media(dir / "a.mp4")}));
  (void)poll_video_jobs(q);
  // A failed launch is settled inside this call: the outcome is checked below without another
  // poll.
  request_start(q, job.id);
  const VideoCompressJob& j = q.video_jobs[0];
  EXPECT_FALSE(j.running);
  ASSERT_TRUE(j.outcome);
  EXPECT_FALSE(j.outcome->first);
  EXPECT_TRUE(j.outcome->second.starts_with("Could not launch ffmpeg: ")) << j.outcome->second;
  EXPECT_FALSE(fs::exists(dir / "a_h264_48p.mp4"));  // the reservation is given back
  // The settings are remembered at the start request, even though the launch failed. The next
  // filed job would take them over.
  ASSERT_TRUE(q.last_video_settings);
}

// Polls before each check, since jobs move on only inside poll_video_jobs. The limit of 60 s makes
// a stuck encode a failed test instead of a hang.
bool poll_until(VideoQueue& q, const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < limit) {
    (void)poll_video_jobs(q);
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Every event of a finished analysis, replayed on a channel whose sender is gone.
VideoEventReceiver probed_to_the_end(VideoEventReceiver analysis) {
  // The loop stores all events before anybody reads them, and tx is destroyed on return. The
  // receiver therefore yields the whole analysis and then reports the channel closed.
  auto [tx, rx] = quillops::channel<VideoJobEvent>();
  // Bounded: a probe that never ends leaves the job without media, and the test fails.
  while (auto event = analysis.recv_timeout(60s)) tx.send(std::move(*event.value));
  // rx is a structured binding, which a plain return would not move, so the move has to be written
  // out.
  return std::move(rx);
}

TEST(VideoQueue, OneEncodeAtATimeWithTheRealFfmpeg) {
  // Declares `tools` in this scope, or leaves the test right here when ffmpeg or ffprobe is not
  // found.
  QM_REQUIRE_FFMPEG(tools);
  qmtest::ScopedAppLanguage english(1);
  qmtest::TempDir dir;
  ASSERT_TRUE(videotest::make_clip(tools, dir / "a.mp4", 1.0, 64, 48));
  ASSERT_TRUE(videotest::make_clip(tools, dir / "b.mp4", 1.0, 64, 48));
  VideoQueue q;
  const VideoTools vt{tools.ffmpeg, tools.ffprobe};
  VideoEventReceiver b_probe = probed_to_the_end(start_video_analysis(tools.ffmpeg, tools.ffprobe, dir / "b.mp4"));
  const uint64_t a = file_video_job(q, vt, dir / "a.mp4");
  // Waits for the channel to be dropped as well as for the media, so the encoder list checked next
  // is final.
  ASSERT_TRUE(poll_until(q, [&] { return q.video_jobs[0].media && !q.video_jobs[0].analysis; }));
  EXPECT_TRUE(q.video_jobs[0].encoders.empty());  // no hardware on this machine
  request_start(q, a);
  ASSERT_TRUE(q.video_jobs[0].running);
  // b's probe has run to its end before: a one-second encode may end before a
  // probe does, and then b would rightly start at once.
  const uint64_t b = file_video_job_with(q, vt, dir / "b.mp4", std::move(b_probe));
  ASSERT_EQ(q.video_jobs.size(), 2u);
  (void)poll_video_jobs(q);
  // One poll is enough, because all of b's events were already in its channel when it was filed.
  ASSERT_TRUE(q.video_jobs[1].media.has_value());
  ASSERT_TRUE(q.video_jobs[0].running);
  request_start(q, b);
  // Only one encode runs at a time, so the request is noted and the job minimized rather than
  // refused.
  EXPECT_TRUE(q.video_jobs[1].waiting);
  EXPECT_TRUE(q.video_jobs[1].minimized);
  EXPECT_FALSE(q.video_jobs[1].running);
  // The first ends, and the second starts by itself.
  ASSERT_TRUE(poll_until(q, [&] { return q.video_jobs[0].outcome.has_value(); }));
  EXPECT_TRUE(q.video_jobs[0].outcome->first) << q.video_jobs[0].outcome->second;
  EXPECT_TRUE(q.video_jobs[0].outcome->second.starts_with("Done in "));
  EXPECT_TRUE(fs::exists(dir / "a_h264_48p.mp4"));
  ASSERT_TRUE(poll_until(q, [&] { return q.video_jobs[1].outcome.has_value(); }));
  EXPECT_TRUE(q.video_jobs[1].outcome->first);
  EXPECT_FALSE(q.video_jobs[1].log.empty());
  // The log is bounded, however much ffmpeg prints.
  EXPECT_LE(q.video_jobs[1].log.size(), kVideoLogLines);
  EXPECT_FLOAT_EQ(q.video_jobs[1].percent, 100.0f);
  // Removing index 0 moves b down to it; its id stays the same.
  remove_video_job(q, 0);
  ASSERT_EQ(q.video_jobs.size(), 1u);
  EXPECT_EQ(q.video_jobs[0].id, b);
}

}  // namespace
}  // namespace quillmoor

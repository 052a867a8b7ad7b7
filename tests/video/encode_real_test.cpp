// The real ffprobe and ffmpeg on tiny lavfi clips.
#include <gtest/gtest.h>

#include <chrono>

#include "temp_dir.h"
#include "video/compress_settings.h"
#include "video/encode_runner.h"
#include "video/media_probe.h"
#include "video_tools_fixture.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

// outcome stays empty when the channel closes or the time limit passes before Finished, so each
// test that drains a job asserts it before looking inside.
struct RunResult {
  std::vector<EncodeProgress> progress;
  std::vector<std::string> log;
  std::optional<EncodeOutcome> outcome;
};

// Drains the job channel until Finished or the limit (which fails the test).
RunResult drain_job(EncodeJobHandle& handle, const std::function<void(const RunResult&)>& on_progress = {}) {
  RunResult r;
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (!r.outcome && std::chrono::steady_clock::now() < limit) {
    // The short wait brings the loop back to its limit even when the encoder says nothing for
    // long.
    auto got = handle.events.recv_timeout(200ms);
    if (!got) {
      // A disconnected channel can deliver nothing more, so the loop ends early; a mere timeout
      // tries again.
      if (got.error == quillops::RecvError::Disconnected) break;
      continue;
    }
    if (auto* p = std::get_if<video_event::Progress>(&*got.value)) {
      r.progress.push_back(p->progress);
      // Called after the push, so the callback may read progress.back().
      if (on_progress) on_progress(r);
    } else if (auto* l = std::get_if<video_event::LogLine>(&*got.value)) {
      r.log.push_back(l->line);
    } else if (auto* f = std::get_if<video_event::Finished>(&*got.value)) {
      r.outcome = f->outcome;
    }
  }
  return r;
}

TEST(RealProbe, ClipWithAudio) {
  QM_REQUIRE_FFMPEG(tools);
  qmtest::TempDir dir;
  const fs::path clip = dir / "clip.mp4";
  ASSERT_TRUE(videotest::make_clip(tools, clip, 1.0));
  auto info = probe_media(tools.ffprobe, clip);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->width, 160u);
  EXPECT_EQ(info->height, 120u);
  EXPECT_EQ(info->video_codec, "h264");
  EXPECT_EQ(info->audio_codec, "aac");
  EXPECT_NEAR(info->frame_rate, 25, 0.01);
  EXPECT_NEAR(info->duration, 1.0, 0.1);
  EXPECT_EQ(info->file_size, fs::file_size(clip));
  EXPECT_TRUE(probe_duration(tools.ffprobe, clip));
}

// 4096 equal bytes are no container, so ffprobe itself has to refuse them. The message must start
// with the path and carry ffprobe's own words behind it.
TEST(RealProbe, BrokenAndHostileNames) {
  QM_REQUIRE_FFMPEG(tools);
  qmtest::TempDir dir;
  qmtest::write_file(dir / "broken.mp4", std::string(4096, '\x42'));
  auto broken = probe_media(tools.ffprobe, dir / "broken.mp4");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with((dir / "broken.mp4").string())) << broken.error();
  EXPECT_NE(broken.error().find("Invalid data"), std::string::npos) << broken.error();
  EXPECT_FALSE(probe_duration(tools.ffprobe, dir / "broken.mp4"));

  // Names that ffprobe would read as an option or a protocol without "file:".
  for (const char* name : {"-i evil.mp4", "concat:x"}) {
    const fs::path clip = dir / name;
    ASSERT_TRUE(videotest::make_clip(tools, clip, 0.5, 64, 48, false));
    auto info = probe_media(tools.ffprobe, clip);
    ASSERT_TRUE(info) << name << ": " << info.error();
    EXPECT_EQ(info->width, 64u);
    // The caller gets back the path it passed in, without any prefix put on for ffprobe.
    EXPECT_EQ(info->path, clip);
  }
  // concat:x must not be read as the concatenation of a file named x.
  qmtest::write_file(dir / "x", "not a video");
  EXPECT_TRUE(probe_media(tools.ffprobe, dir / "concat:x"));
}

// A file that ffprobe can read but that holds no video stream is refused too. Here the error is
// the path alone, with no message from ffprobe behind it.
TEST(RealProbe, AudioOnlyFailsWithPath) {
  QM_REQUIRE_FFMPEG(tools);
  qmtest::TempDir dir;
  const fs::path song = dir / "tone.m4a";
  auto made = platform::run_child_captured({tools.ffmpeg.string(), "-loglevel", "error", "-f", "lavfi", "-i",
                                            "sine=duration=0.5", "-c:a", "aac", "file:" + song.string()});
  ASSERT_TRUE(made && made->exit_code == 0);
  auto info = probe_media(tools.ffprobe, song);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), song.string());
}

// Runs the whole chain in its needed order: probe, reserve the name, build the arguments with that
// name, spawn, drain. The reservation leaves an empty file, and the -y among the arguments lets
// ffmpeg write over it. With no resolution chosen the name carries the source height, 120p.
TEST(RealEncode, ShortEncodeWithProgress) {
  QM_REQUIRE_FFMPEG(tools);
  qmtest::TempDir dir;
  const fs::path clip = dir / "-i evil.mp4";
  ASSERT_TRUE(videotest::make_clip(tools, clip, 2.0));
  auto media = probe_media(tools.ffprobe, clip);
  ASSERT_TRUE(media);
  VideoCompressSettings s;
  s.speed = EncodeSpeed::Fast;
  auto output = reserve_video_output(*media, s);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->filename(), "-i evil_h264_120p.mp4");
  auto handle = spawn_piped_tool(tools.ffmpeg, tools.ffprobe, build_ffmpeg_args(s, *media, {}, false, *output),
                                 *output, media->duration);
  ASSERT_TRUE(handle) << handle.error();
  RunResult r = drain_job(*handle);
  ASSERT_TRUE(r.outcome);
  ASSERT_TRUE(std::holds_alternative<outcome::Done>(*r.outcome)) << r.outcome->index();
  ASSERT_FALSE(r.progress.empty());
  EXPECT_FLOAT_EQ(r.progress.back().percent, 100.0f);
  EXPECT_FALSE(r.log.empty());
  EXPECT_TRUE(probe_duration(tools.ffprobe, *output));
  EXPECT_TRUE(fs::exists(clip));  // the source is untouched
}

// The encode has to outlast the stop, or the job would end as Done. -re is an input option, hence
// its place in front of -i.
TEST(RealEncode, CancelMidwayLeavesNoOutput) {
  QM_REQUIRE_FFMPEG(tools);
  qmtest::TempDir dir;
  const fs::path clip = dir / "long.mp4";
  ASSERT_TRUE(videotest::make_clip(tools, clip, 20.0, 96, 64, false));
  auto media = probe_media(tools.ffprobe, clip);
  ASSERT_TRUE(media);
  auto output = reserve_video_output(*media, {});
  ASSERT_TRUE(output);
  auto args = build_ffmpeg_args({}, *media, {}, false, *output);
  // Read at the clip's own pace, so the encode lasts 20 s unless stopped.
  args.insert(std::find(args.begin(), args.end(), "-i"), "-re");
  auto handle = spawn_piped_tool(tools.ffmpeg, tools.ffprobe, args, *output, media->duration);
  ASSERT_TRUE(handle);
  bool stopped = false;
  // Draining goes on after the stop, because Canceled arrives as the outcome of a Finished event.
  // The flag sends the stop once, and a percent above zero shows that the encode was under way.
  RunResult r = drain_job(*handle, [&](const RunResult& so_far) {
    if (!stopped && so_far.progress.back().percent > 0) {
      stop_video_job_process(*handle);
      stopped = true;
    }
  });
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(r.outcome);
  EXPECT_TRUE(std::holds_alternative<outcome::Canceled>(*r.outcome));
  // Neither a partial encode nor the reserved empty file may stay behind.
  EXPECT_FALSE(fs::exists(*output));
}

TEST(RealEncode, FailingEncodeRemovesPartialOutput) {
  QM_REQUIRE_FFMPEG(tools);
  qmtest::TempDir dir;
  const fs::path clip = dir / "clip.mp4";
  ASSERT_TRUE(videotest::make_clip(tools, clip, 1.0, 64, 48));
  // The probe has to come before the removal, as the arguments and the duration are taken from its
  // result.
  auto media = probe_media(tools.ffprobe, clip);
  ASSERT_TRUE(media);
  auto output = reserve_video_output(*media, {});
  ASSERT_TRUE(output);
  // The source vanishes between the analysis and the encode.
  fs::remove(clip);
  auto handle = spawn_piped_tool(tools.ffmpeg, tools.ffprobe, build_ffmpeg_args({}, *media, {}, false, *output),
                                 *output, media->duration);
  ASSERT_TRUE(handle);
  RunResult r = drain_job(*handle);
  ASSERT_TRUE(r.outcome);
  auto* failed = std::get_if<outcome::Failed>(&*r.outcome);
  ASSERT_NE(failed, nullptr);
  // exit_code is optional; value_or(0) lets a missing code fail the check just as a zero does.
  EXPECT_NE(failed->exit_code.value_or(0), 0);
  EXPECT_FALSE(failed->partial_removed);  // only the empty reservation was there
  EXPECT_FALSE(fs::exists(*output));
  EXPECT_FALSE(r.log.empty());
}

// A program that cannot be started shows in the return value: there is no handle, and so no
// channel to drain.
TEST(RealEncode, UnstartableProgramIsAnError) {
  auto handle = spawn_piped_tool("/nonexistent/ffmpeg", "/nonexistent/ffprobe", {}, "/tmp/x.mp4", 1);
  ASSERT_FALSE(handle);
  EXPECT_FALSE(handle.error().empty());
}

}  // namespace
}  // namespace quillmoor

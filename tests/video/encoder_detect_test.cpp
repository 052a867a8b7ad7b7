/*
 * Checks how usable hardware encoders are found: the parsers turn ffmpeg's listings into candidate
 * names and a flag, an argument builder makes a tiny trial encode, and detect_video_encoders sends
 * what passed as an Encoders event. The detection tests run it against the installed ffmpeg, a
 * shell script and a path that does not exist. They read the channel with try_recv, which does not
 * wait, so the event must be queued before the call returns.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "temp_dir.h"
#include "video/encoder_detect.h"
#include "video_tools_fixture.h"

namespace quillmoor {
namespace {

// Candidates are matched as whole words, so h264_qsvx does not count as h264_qsv. h264_nvenc also
// stands in the description of libx264, yet the result holds it once. The hevc_nvenc line ends in
// a carriage return and line feed and must parse like the others.
TEST(EncoderList, NamesAreWholeWordsInListingOrder) {
  const char* listing =
      "Encoders:\n"
      " V....D hevc_nvenc           NVIDIA NVENC hevc encoder (codec hevc)\r\n"
      " V..... libx264              libx264 H.264 (codec h264_nvenc)\n"
      " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n"
      " V..... h264_qsvx            not a candidate\n";
  EXPECT_EQ(parse_hw_encoder_list(listing), (std::vector<std::string>{"hevc_nvenc", "h264_nvenc"}));
  EXPECT_TRUE(parse_hw_encoder_list("no encoders here\n").empty());
}

TEST(EncoderList, HwaccelAutoOnALineOfItsOwn) {
  EXPECT_TRUE(parse_hwaccel_auto("Hardware acceleration methods:\nvdpau\n   auto  \r\n"));
  EXPECT_FALSE(parse_hwaccel_auto("Hardware acceleration methods:\nautox\nauto detect\n"));
}

TEST(EncoderList, QsvTestGetsTheDeviceArguments) {
  const auto qsv = hw_encoder_test_args("hevc_qsv");
  const std::vector<std::string> expected{"-hide_banner", "-loglevel", "error", "-y", "-init_hw_device", "qsv=hw",
                                          "-filter_hw_device", "hw", "-f", "lavfi", "-i",
                                          "color=c=black:s=320x240:r=30", "-frames:v", "2", "-c:v", "hevc_qsv",
                                          "-f", "null", "-"};
  EXPECT_EQ(qsv, expected);
  // For NVENC the two device options and their values are left out, so 19 arguments become 15.
  EXPECT_EQ(hw_encoder_test_args("h264_nvenc").size(), expected.size() - 4);
}

TEST(EncoderDetection, NoHardwareHereSoEveryCandidateFails) {
  QM_REQUIRE_FFMPEG(tools);
  const auto listed = list_hw_encoders(tools.ffmpeg);
  // Debian's ffmpeg offers NVENC and Quick Sync; this machine has neither.
  EXPECT_FALSE(listed.empty());
  EXPECT_TRUE(test_encoders_parallel(tools.ffmpeg, listed).empty());
  auto [tx, rx] = quillops::channel<VideoJobEvent>();
  detect_video_encoders(tools.ffmpeg, tx);
  auto msg = rx.try_recv();
  ASSERT_TRUE(msg);
  auto* enc = std::get_if<video_event::Encoders>(&*msg.value);
  ASSERT_NE(enc, nullptr);
  EXPECT_TRUE(enc->encoders.empty());
}

// A stand-in ffmpeg that lists two candidates, passes only hevc_qsv with the
// Quick Sync device arguments, and notes every call.
fs::path write_stub_ffmpeg(const fs::path& dir, bool list_none) {
  const fs::path stub = dir / "ffmpeg";
  std::string script = "#!/bin/sh\necho \"$*\" >> \"" + (dir / "calls").string() + "\"\n";
  // The shell takes the first pattern that matches. A trial of hevc_qsv passes only if the device
  // arguments come before the codec; whatever matches no pattern, such as the h264_nvenc trial,
  // drops out of the case to exit 1.
  script += "case \"$*\" in\n";
  script += list_none ? "  *-encoders*) echo ' V..... libx264 libx264 H.264'; exit 0;;\n"
                      : "  *-encoders*) printf ' V....D h264_nvenc  NVIDIA (codec h264)\\n V..... hevc_qsv   QSV (codec hevc)\\n'; exit 0;;\n";
  script += "  *-hwaccels*) printf 'Hardware acceleration methods:\\n  auto  \\n'; exit 0;;\n";
  script += "  *'-init_hw_device qsv=hw -filter_hw_device hw'*'-c:v hevc_qsv'*) exit 0;;\n";
  script += "esac\nexit 1\n";
  qmtest::write_file(stub, script);
  ::chmod(stub.c_str(), 0755);
  return stub;
}

TEST(EncoderDetection, StubAcceptingOneEncoder) {
  qmtest::TempDir dir;
  const fs::path stub = write_stub_ffmpeg(dir.path(), false);
  auto [tx, rx] = quillops::channel<VideoJobEvent>();
  detect_video_encoders(stub, tx);
  auto msg = rx.try_recv();
  ASSERT_TRUE(msg);
  auto& enc = std::get<video_event::Encoders>(*msg.value);
  EXPECT_EQ(enc.encoders, (std::vector<std::string>{"hevc_qsv"}));
  EXPECT_TRUE(enc.hwaccel_auto);
}

TEST(EncoderDetection, NothingListedStartsNoTest) {
  qmtest::TempDir dir;
  const fs::path stub = write_stub_ffmpeg(dir.path(), true);
  auto [tx, rx] = quillops::channel<VideoJobEvent>();
  detect_video_encoders(stub, tx);
  auto msg = rx.try_recv();
  ASSERT_TRUE(msg);
  EXPECT_TRUE(std::get<video_event::Encoders>(*msg.value).encoders.empty());
  // The exact call log shows that with no candidate only the two listings ran, in this order.
  const std::string calls = qmtest::read_file(dir / "calls");
  EXPECT_EQ(calls, "-hide_banner -encoders\n-hide_banner -hwaccels\n");
}

// A program that cannot run counts as one that offers nothing, so the receiver still gets an event
// and is not left waiting.
TEST(EncoderDetection, MissingFfmpegStillAnswers) {
  auto [tx, rx] = quillops::channel<VideoJobEvent>();
  detect_video_encoders("/nonexistent/ffmpeg", tx);
  auto msg = rx.try_recv();
  ASSERT_TRUE(msg);
  auto& enc = std::get<video_event::Encoders>(*msg.value);
  EXPECT_TRUE(enc.encoders.empty());
  EXPECT_FALSE(enc.hwaccel_auto);
}

}  // namespace
}  // namespace quillmoor

/*
 * Checks the rules that turn settings and media facts into an ffmpeg command line, an output path
 * and a size estimate. The argument tests fill in MediaInfo by hand and never start ffmpeg; a
 * table of cases looks up one flag each, while the default line is compared whole to fix its
 * order. The path tests do touch the disk, in a temporary folder, since the free name depends on
 * which files exist.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "temp_dir.h"
#include "video/compress_settings.h"

namespace quillmoor {
namespace {

// One stream is added per codec name, in the order that audio_track counts, and the first name
// doubles as audio_codec. An empty list leaves both unset.
MediaInfo args_media(uint32_t w, uint32_t h, std::vector<std::string> audio = {"aac"}) {
  MediaInfo m;
  m.path = "/videos/clip.mov";
  m.width = w;
  m.height = h;
  for (auto& c : audio) m.audio_streams.push_back({c, "", 2});
  if (!audio.empty()) m.audio_codec = audio.front();
  return m;
}

using Args = std::vector<std::string>;

// The value after `flag`, or "<absent>".
std::string after(const Args& a, std::string_view flag) {
  auto it = std::find(a.begin(), a.end(), flag);
  return it == a.end() || it + 1 == a.end() ? "<absent>" : *(it + 1);
}

// ffmpeg applies options to the file named next, so -hwaccel has to stand before -i, and the codec
// options between the input and the output. A lookup of single flags would miss a wrong order.
TEST(FfmpegArgs, DefaultSoftwareLineInOrder) {
  const Args a = build_ffmpeg_args({}, args_media(1920, 1080), {}, true, "/out/clip_h264_1080p.mp4");
  const Args expected = {"-hide_banner", "-loglevel", "info", "-y", "-nostats", "-progress", "pipe:1",
                         "-hwaccel", "auto", "-i", "file:/videos/clip.mov", "-map", "0:v:0", "-map", "0:a?",
                         "-c:v", "libx264", "-preset", "medium", "-crf", "26", "-pix_fmt", "yuv420p",
                         "-c:a", "copy", "-movflags", "+faststart", "file:/out/clip_h264_1080p.mp4"};
  EXPECT_EQ(a, expected);
}

// An empty usable list means that no hardware encoder was detected. name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
struct ArgCase {
  const char* name;
  VideoCompressSettings settings;
  MediaInfo media;
  std::vector<std::string> usable;
  std::string flag;
  std::string value;
};

VideoCompressSettings with(auto&& change) {
  VideoCompressSettings s;
  change(s);
  return s;
}

class FfmpegArgCases : public testing::TestWithParam<ArgCase> {};

TEST_P(FfmpegArgCases, FlagCarriesValue) {
  const ArgCase& c = GetParam();
  const Args a = build_ffmpeg_args(c.settings, c.media, c.usable, false, "/o/x.mp4");
  EXPECT_EQ(after(a, c.flag), c.value);
}

// Heights come out even and at least 2: 3 * 640 / 1000 is 1.92, written as 2. Quality 0, 50 and
// 100 give CRF 16, 24 and 32, with 0 the best, while Media Foundation counts the other way, so 0
// becomes 100. The automatic choice skips h264_nvenc when HEVC is wanted and takes AMF before
// Quick Sync, whatever order they were detected in. DTS is re-encoded for MP4 but copied into MKV,
// judged by the selected track.
INSTANTIATE_TEST_SUITE_P(
    Table, FfmpegArgCases,
    testing::Values(
        ArgCase{"Scale720", with([](auto& s) { s.resolution = ResolutionPreset::R720p; }), args_media(1920, 1080), {},
                "-vf", "scale=1280:720:flags=lanczos"},
        ArgCase{"NoUpscale", with([](auto& s) { s.resolution = ResolutionPreset::R1080p; }), args_media(1280, 720),
                {}, "-vf", "<absent>"},
        ArgCase{"Upscale", with([](auto& s) { s.resolution = ResolutionPreset::R1080p; s.allow_upscale = true; }),
                args_media(1280, 720), {}, "-vf", "scale=1920:1080:flags=lanczos"},
        ArgCase{"TinyHeight", with([](auto& s) { s.resolution = ResolutionPreset::R360p; }), args_media(1000, 3), {},
                "-vf", "scale=640:2:flags=lanczos"},
        ArgCase{"CustomLow", with([](auto& s) { s.resolution = ResolutionPreset::Custom; s.custom_width = 100; }),
                args_media(1920, 1080), {}, "-vf", "scale=160:90:flags=lanczos"},
        ArgCase{"Quality0", with([](auto& s) { s.quality = 0; }), args_media(64, 64), {}, "-crf", "16"},
        ArgCase{"Quality100", with([](auto& s) { s.quality = 100; }), args_media(64, 64), {}, "-crf", "32"},
        ArgCase{"Quality50", with([](auto& s) { s.quality = 50; }), args_media(64, 64), {}, "-crf", "24"},
        ArgCase{"AutoFamilyOrder", with([](auto& s) { s.hevc = true; }), args_media(64, 64),
                {"h264_nvenc", "hevc_qsv", "hevc_amf"}, "-c:v", "hevc_amf"},
        ArgCase{"NvencWithoutDetection", with([](auto& s) { s.encoder = VideoEncoderChoice::Nvenc; }),
                args_media(64, 64), {}, "-c:v", "h264_nvenc"},
        ArgCase{"NvencPreset", with([](auto& s) { s.encoder = VideoEncoderChoice::Nvenc; s.speed = EncodeSpeed::Max; }),
                args_media(64, 64), {}, "-preset", "p7"},
        ArgCase{"AmfQuality", with([](auto& s) { s.encoder = VideoEncoderChoice::Amf; s.speed = EncodeSpeed::Fast; }),
                args_media(64, 64), {}, "-quality", "speed"},
        ArgCase{"QsvGlobalQuality", with([](auto& s) { s.encoder = VideoEncoderChoice::Qsv; s.quality = 0; }),
                args_media(64, 64), {}, "-global_quality", "16"},
        ArgCase{"MfBestIsHigh", with([](auto& s) { s.encoder = VideoEncoderChoice::MediaFoundation; s.quality = 0; }),
                args_media(64, 64), {}, "-quality", "100"},
        ArgCase{"X265Preset", with([](auto& s) { s.hevc = true; s.speed = EncodeSpeed::Slow; }), args_media(64, 64),
                {}, "-preset", "slow"},
        ArgCase{"DtsIntoMp4", VideoCompressSettings{}, args_media(64, 64, {"dts"}), {}, "-c:a", "aac"},
        ArgCase{"DtsIntoMp4Rate", VideoCompressSettings{}, args_media(64, 64, {"dts"}), {}, "-b:a", "192k"},
        ArgCase{"OpusIntoMp4", VideoCompressSettings{}, args_media(64, 64, {"opus"}), {}, "-c:a", "copy"},
        ArgCase{"DtsIntoMkv", with([](auto& s) { s.container = VideoContainer::Mkv; }), args_media(64, 64, {"dts"}),
                {}, "-c:a", "copy"},
        ArgCase{"AacHigh", with([](auto& s) { s.audio = {AudioModeKind::Aac, 1000}; }), args_media(64, 64), {}, "-b:a",
                "512k"},
        ArgCase{"AacLow", with([](auto& s) { s.audio = {AudioModeKind::Aac, 8}; }), args_media(64, 64), {}, "-b:a",
                "32k"},
        ArgCase{"TrackOutOfRange", with([](auto& s) { s.audio_track = 3; }), args_media(64, 64, {"aac", "aac"}), {},
                "-map", "0:v:0"},
        ArgCase{"SelectedTrackCodec", with([](auto& s) { s.audio_track = 1; }), args_media(64, 64, {"aac", "dts"}), {},
                "-c:a", "aac"},
        ArgCase{"MkvSubtitles", with([](auto& s) { s.container = VideoContainer::Mkv; }), args_media(64, 64), {},
                "-c:s", "copy"},
        ArgCase{"NoAudio", with([](auto& s) { s.audio = {AudioModeKind::None, 192}; }), args_media(64, 64), {},
                "-c:a", "<absent>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FfmpegArgs, AudioMapFollowsTrackChoice) {
  auto maps = [](const Args& a) {
    std::vector<std::string> out;
    for (size_t i = 0; i + 1 < a.size(); ++i)
      if (a[i] == "-map") out.push_back(a[i + 1]);
    return out;
  };
  VideoCompressSettings s;
  s.audio_track = 1;
  EXPECT_EQ(maps(build_ffmpeg_args(s, args_media(64, 64, {"aac", "aac"}), {}, false, "/o.mp4")),
            (std::vector<std::string>{"0:v:0", "0:a:1"}));
  s.audio_track = 3;
  EXPECT_EQ(maps(build_ffmpeg_args(s, args_media(64, 64, {"aac", "aac"}), {}, false, "/o.mp4")),
            (std::vector<std::string>{"0:v:0", "0:a?"}));
  // With sound switched off the audio map goes altogether, although audio_track is still set to 3.
  s.audio = {AudioModeKind::None, 192};
  EXPECT_EQ(maps(build_ffmpeg_args(s, args_media(64, 64), {}, false, "/o.mp4")), (std::vector<std::string>{"0:v:0"}));
  EXPECT_NE(std::find(build_ffmpeg_args(s, args_media(64, 64), {}, false, "/o.mp4").begin(),
                      build_ffmpeg_args(s, args_media(64, 64), {}, false, "/o.mp4").end(), "-an"),
            build_ffmpeg_args(s, args_media(64, 64), {}, false, "/o.mp4").end());
}

// Only arguments are built here, so the same path may serve as input and output. The prefix makes
// ffmpeg open a local file where a bare http:x.mp4 or concat:x could be read as a protocol.
TEST(FfmpegArgs, HostileNamesStayFileArguments) {
  MediaInfo m = args_media(64, 64);
  for (const char* name : {"-i evil.mp4", "concat:x", "http:x.mp4"}) {
    m.path = fs::path("/v") / name;
    const Args a = build_ffmpeg_args({}, m, {}, false, fs::path("/v") / name);
    EXPECT_EQ(after(a, "-i"), std::string("file:/v/") + name);
    EXPECT_EQ(a.back(), std::string("file:/v/") + name);
  }
  // A relative path is made absolute against the current folder before the prefix goes on.
  m.path = "relative/clip.mp4";
  EXPECT_EQ(after(build_ffmpeg_args({}, m, {}, false, "o.mp4"), "-i"),
            "file:" + (fs::current_path() / "relative/clip.mp4").string());
}

// Two conditions have to meet: the fourth argument says that automatic hardware decoding is
// offered, and hw_decode, on by default, says that it is wanted.
TEST(FfmpegArgs, HwaccelOnlyWhenOfferedAndWanted) {
  VideoCompressSettings s;
  EXPECT_EQ(after(build_ffmpeg_args(s, args_media(64, 64), {}, true, "/o.mp4"), "-hwaccel"), "auto");
  EXPECT_EQ(after(build_ffmpeg_args(s, args_media(64, 64), {}, false, "/o.mp4"), "-hwaccel"), "<absent>");
  s.hw_decode = false;
  EXPECT_EQ(after(build_ffmpeg_args(s, args_media(64, 64), {}, true, "/o.mp4"), "-hwaccel"), "<absent>");
}

TEST(VideoOutputPath, NamesAndNumbers) {
  qmtest::TempDir dir;
  MediaInfo m = args_media(1920, 1080);
  m.path = dir / "clip.mov";
  VideoCompressSettings s;
  EXPECT_EQ(video_output_path(m, s), dir / "clip_h264_1080p.mp4");
  s.resolution = ResolutionPreset::R720p;
  s.hevc = true;
  s.container = VideoContainer::Mkv;
  EXPECT_EQ(video_output_path(m, s), dir / "clip_h265_720p.mkv");
  s = {};
  qmtest::write_file(dir / "clip_h264_1080p.mp4", "x");
  qmtest::write_file(dir / "clip_h264_1080p (1).mp4", "x");
  EXPECT_EQ(video_output_path(m, s), dir / "clip_h264_1080p (2).mp4");
  // A folder that does not exist is passed over in favour of the source's own. Once a chosen
  // folder exists it is used, and the name needs no number there because nothing in it has that
  // name.
  s.output_dir = dir / "gone";
  EXPECT_EQ(video_output_path(m, s).parent_path(), dir.path());
  fs::create_directory(dir / "out");
  s.output_dir = dir / "out";
  EXPECT_EQ(video_output_path(m, s), dir / "out" / "clip_h264_1080p.mp4");
  // Height 0 leaves the height part out, and .hidden counts as all stem, because a leading dot
  // starts no extension.
  m.height = 0;
  m.path = dir / ".hidden";
  s = {};
  EXPECT_EQ(video_output_path(m, s), dir / ".hidden_h264.mp4");
}

TEST(VideoOutputPath, ReservationNeverTakesAnExistingName) {
  qmtest::TempDir dir;
  MediaInfo m = args_media(64, 48);
  m.path = dir / "a.mp4";
  qmtest::write_file(dir / "a_h264_48p.mp4", "keep");
  // Reserving creates the file, so the second call finds number 1 taken and moves on to 2.
  // Choosing a name without creating it would give both calls the same one.
  auto first = reserve_video_output(m, {});
  auto second = reserve_video_output(m, {});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir / "a_h264_48p (1).mp4");
  EXPECT_EQ(*second, dir / "a_h264_48p (2).mp4");
  EXPECT_EQ(qmtest::read_file(dir / "a_h264_48p.mp4"), "keep");
  EXPECT_TRUE(fs::exists(*first));
}

// Rate times length over eight: 4,000,000 * 60 / 8 is 30,000,000 bytes, scaled by a factor that is
// 1 at quality 0 and 0.45 at 100. AAC adds its own 128,000 * 60 / 8, or 960,000. Without a bit
// rate there is nothing to scale, so no estimate is given.
TEST(EstimateOutputSize, Rules) {
  MediaInfo m = args_media(1920, 1080);
  m.duration = 60;
  m.bit_rate = 4'000'000;
  VideoCompressSettings s;
  s.quality = 0;
  EXPECT_EQ(estimate_output_size(m, s), 30'000'000u);
  s.quality = 100;  // l = 0.45
  EXPECT_NEAR(double(estimate_output_size(m, s).value_or(0)), 13'500'000.0, 1.0);
  s.quality = 0;
  s.audio = {AudioModeKind::Aac, 128};
  EXPECT_EQ(estimate_output_size(m, s), 30'000'000u + 960'000u);
  m.bit_rate = 0;
  EXPECT_EQ(estimate_output_size(m, s), std::nullopt);
}

}  // namespace
}  // namespace quillmoor

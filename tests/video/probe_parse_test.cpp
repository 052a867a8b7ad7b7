/*
 * Feeds ffprobe-style JSON text to parse_probe_json and checks either the MediaInfo it fills or
 * the error text it returns. The result is a std::expected, so a test asserts success before it
 * reads fields. One test goes through probe_media instead, with a small shell script as the probe
 * program, and the last one calls the bit rate and frame rate parsers directly. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "video/media_probe.h"

namespace quillmoor {
namespace {

TEST(ProbeJson, FirstVideoStreamAndFormatFallbacks) {
  const char* json = R"({"streams":[
    {"codec_type":"video","codec_name":"h264","width":1920,"height":1080,"pix_fmt":"yuv420p",
     "bit_rate":"N/A","avg_frame_rate":"30/1"},
    {"codec_type":"audio","codec_name":"aac","channels":2,"tags":{"language":"eng"}},
    {"codec_type":"subtitle","codec_name":"mov_text"},
    {"codec_type":"audio","channels":-1},
    {"codec_type":"video","codec_name":"mjpeg","width":600,"height":600}],
   "format":{"format_name":"mov,mp4","duration":"12.5","bit_rate":"4000000"}})";
  // The first video stream decides the picture fields, so the later 600x600 mjpeg one must not
  // show up. Its bit rate is "N/A", which sends the parser to the 4000000 of the format block.
  auto info = parse_probe_json(json, "", "/nowhere/a.mp4");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->width, 1920u);
  EXPECT_EQ(info->height, 1080u);
  EXPECT_EQ(info->video_codec, "h264");
  EXPECT_EQ(info->bit_rate, 4'000'000u);
  EXPECT_DOUBLE_EQ(info->frame_rate, 30);
  EXPECT_DOUBLE_EQ(info->duration, 12.5);
  EXPECT_EQ(info->format_name, "mov,mp4");
  EXPECT_EQ(info->audio_codec, "aac");
  ASSERT_EQ(info->audio_streams.size(), 2u);
  EXPECT_EQ(info->audio_streams[0].language, "eng");
  // An absent codec name reads as "?" while an absent language stays empty. The channel count of
  // -1 must come out as 0, not wrap to a huge unsigned number.
  EXPECT_EQ(info->audio_streams[1].codec, "?");
  EXPECT_EQ(info->audio_streams[1].language, "");
  EXPECT_EQ(info->audio_streams[1].channels, 0u);
  EXPECT_EQ(info->file_size, 0u);
}

TEST(ProbeJson, AudioOnlyFailsWithThePathAlone) {
  auto info = parse_probe_json(R"({"streams":[{"codec_type":"audio","codec_name":"mp3"}],"format":{}})", "",
                               "/music/song.mp3");
  // The JSON is valid and only lacks a video stream, so the error is exactly the path, with no
  // parser or stderr text around it.
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), "/music/song.mp3");
}

TEST(ProbeJson, NotJsonCarriesStderr) {
  auto info = parse_probe_json("", "broken.mp4: Invalid data found when processing input", "broken.mp4");
  ASSERT_FALSE(info);
  EXPECT_NE(info.error().find("(broken.mp4: Invalid data found when processing input)"), std::string::npos);
}

TEST(ProbeJson, DurationAndRateEdgeCases) {
  auto info = parse_probe_json(
      R"({"streams":[{"codec_type":"video","width":8,"avg_frame_rate":"0/0","r_frame_rate":"25/1"}],
          "format":{"duration":"N/A"}})",
      "", "x");
  ASSERT_TRUE(info);
  EXPECT_DOUBLE_EQ(info->frame_rate, 0);  // a present avg_frame_rate wins, even 0/0
  EXPECT_DOUBLE_EQ(info->duration, 0);
  EXPECT_EQ(info->video_codec, "?");
  EXPECT_EQ(info->format_name, "?");
  // Here the duration is a JSON number, where the first test has it as the string "12.5"; both
  // forms are accepted.
  auto numeric = parse_probe_json(R"({"streams":[{"codec_type":"video","width":8}],"format":{"duration":3}})", "", "x");
  ASSERT_TRUE(numeric);
  EXPECT_DOUBLE_EQ(numeric->duration, 3);
  // Well-formed JSON whose top level is an array is still an error.
  EXPECT_FALSE(parse_probe_json("[1,2]", "", "x"));
}

TEST(ProbeJson, EveryComplaintOfTheReaderIsTheProbesError) {
  // Out-of-range numbers are a different exception than syntax errors.
  const char* outputs[] = {
      R"({"streams":[{"codec_type":"video","width":8}],"format":{"duration":1e400}})",
      R"({"streams":[{"codec_type":"video","width":-1e400}],"format":{}})",
      "{\"format\":{\"format_name\":\"\xff\xfe\"}}",
      R"({"format":)",
  };
  for (const char* out : outputs) {
    SCOPED_TRACE(out);
    // Starts out holding a value, so a call that throws and assigns nothing also fails the
    // ASSERT_FALSE below.
    std::expected<MediaInfo, std::string> info = MediaInfo{};
    EXPECT_NO_THROW(info = parse_probe_json(out, "probe said this", "x.mp4"));
    ASSERT_FALSE(info);
    EXPECT_NE(info.error().find(" (probe said this)"), std::string::npos) << info.error();
  }
}

TEST(ProbeJson, AnOutOfRangeNumberFromTheProgramFailsTheProbe) {
  qmtest::TempDir dir;
  // An ffprobe that answers with a duration no double holds.
  const fs::path tool = dir / "ffprobe";
  qmtest::write_file(tool, "#!/bin/sh\nprintf '%s' '{\"streams\":[{\"codec_type\":\"video\",\"width\":8}],"
                           "\"format\":{\"duration\":1e400}}'\n");
  // probe_media launches the script as a program, so it needs the execute permission.
  fs::permissions(tool, fs::perms::owner_all);
  qmtest::write_file(dir / "clip.mp4", "not really");
  std::expected<MediaInfo, std::string> info = MediaInfo{};
  EXPECT_NO_THROW(info = probe_media(tool, dir / "clip.mp4"));
  EXPECT_FALSE(info);
}

TEST(ProbeJson, NumberRules) {
  EXPECT_EQ(parse_bit_rate_text("+123"), 123u);
  EXPECT_EQ(parse_bit_rate_text("+"), 0u);
  EXPECT_EQ(parse_bit_rate_text("-5"), 0u);
  EXPECT_EQ(parse_bit_rate_text("12a"), 0u);
  // Twenty digits exceed what 64 unsigned bits hold (about 1.8e19); the result is 0, not a wrapped
  // or clamped number.
  EXPECT_EQ(parse_bit_rate_text("99999999999999999999"), 0u);
  EXPECT_EQ(parse_frame_rate("30/1"), 30.0);
  // A zero denominator with a real numerator counts as the numerator alone, 25; only 0/0 has no
  // value.
  EXPECT_EQ(parse_frame_rate("25/0"), 25.0);
  EXPECT_EQ(parse_frame_rate("0/0"), std::nullopt);
  EXPECT_EQ(parse_frame_rate("29.97"), 29.97);
  EXPECT_EQ(parse_frame_rate("abc"), std::nullopt);
}

}  // namespace
}  // namespace quillmoor

// The compression rules at their edges: the custom width's range, the audio
// track index against the number of tracks, and a target width equal to the
// source's.
#include <gtest/gtest.h>

#include <algorithm>

#include "video/compress_settings.h"

namespace quillmoor {
namespace compress_bounds {

using Args = std::vector<std::string>;

// Filled in by hand, so no clip has to exist at that path. With zero tracks audio_codec is left
// unset too, which keeps it in step with the empty audio_streams.
MediaInfo media_of(uint32_t w, uint32_t h, size_t audio_tracks = 1) {
  MediaInfo m;
  m.path = "/videos/clip.mov";
  m.width = w;
  m.height = h;
  for (size_t i = 0; i < audio_tracks; ++i) m.audio_streams.push_back({"aac", "", 2});
  if (audio_tracks > 0) m.audio_codec = "aac";
  return m;
}

std::string after(const Args& a, std::string_view flag) {
  auto it = std::find(a.begin(), a.end(), flag);
  return it == a.end() || it + 1 == a.end() ? "<absent>" : *(it + 1);
}

// -map occurs once per mapped stream, so the values are gathered in order where after() would give
// just the first.
std::vector<std::string> maps(const Args& a) {
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < a.size(); ++i)
    if (a[i] == "-map") out.push_back(a[i + 1]);
  return out;
}

// The source is wider than 7680, so even the upper limit is a downscale and the rule against
// upscaling stays out of play. The height follows the clamped width at 2:1 as an even number: 161
// gives 80.5 and so 80, 7679 gives 3839.5 and so 3840, while the width itself may stay odd.
TEST(CompressBounds, CustomWidthIsKeptWithinItsRange) {
  // typed width -> the scale filter on an 8000 x 4000 source
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "scale=160:80:flags=lanczos"},       {159, "scale=160:80:flags=lanczos"},
      {160, "scale=160:80:flags=lanczos"},     {161, "scale=161:80:flags=lanczos"},
      {7679, "scale=7679:3840:flags=lanczos"}, {7680, "scale=7680:3840:flags=lanczos"},
      {7681, "scale=7680:3840:flags=lanczos"}, {UINT32_MAX, "scale=7680:3840:flags=lanczos"},
  };
  for (const auto& [width, filter] : cases) {
    SCOPED_TRACE(width);
    VideoCompressSettings s;
    s.resolution = ResolutionPreset::Custom;
    s.custom_width = width;
    EXPECT_EQ(after(build_ffmpeg_args(s, media_of(8000, 4000), {}, false, "/o/x.mp4"), "-vf"), filter);
  }
}

// An index counts only below the number of tracks: with two tracks 1 gives 0:a:1, but 2 falls back
// to 0:a?, the same as no choice. The question mark makes the map optional to ffmpeg, so a source
// without audio does not fail on it.
TEST(CompressBounds, AudioTrackIndexAgainstTheTracksThere) {
  struct Case {
    size_t tracks;
    std::optional<size_t> chosen;
    std::vector<std::string> maps;
  };
  const Case cases[] = {
      {2, 0, {"0:v:0", "0:a:0"}}, {2, 1, {"0:v:0", "0:a:1"}},         {2, 2, {"0:v:0", "0:a?"}},
      {2, 3, {"0:v:0", "0:a?"}},  {1, 0, {"0:v:0", "0:a:0"}},         {1, 1, {"0:v:0", "0:a?"}},
      {0, 0, {"0:v:0", "0:a?"}},  {2, std::nullopt, {"0:v:0", "0:a?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tracks << " track(s), chosen " << (c.chosen ? std::to_string(*c.chosen) : "none"));
    VideoCompressSettings s;
    s.audio_track = c.chosen;
    EXPECT_EQ(maps(build_ffmpeg_args(s, media_of(64, 64, c.tracks), {}, false, "/o/x.mp4")), c.maps);
  }
}

// Without allow_upscale only a source wider than 1280 gets a filter; with it, one of equal width
// gets it too. For 1281 x 721 the height is 721 * 1280 / 1281, about 720.4, written as 720.
TEST(CompressBounds, ATargetAsWideAsTheSourceIsNoRescale) {
  struct Case {
    uint32_t w, h;
    bool upscale;
    const char* filter;
  };
  const Case cases[] = {
      {1279, 720, false, "<absent>"},
      {1280, 720, false, "<absent>"},
      {1281, 721, false, "scale=1280:720:flags=lanczos"},
      {1280, 720, true, "scale=1280:720:flags=lanczos"},
      {1279, 720, true, "scale=1280:720:flags=lanczos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.upscale ? " upscale" : ""));
    VideoCompressSettings s;
    s.resolution = ResolutionPreset::R720p;
    s.allow_upscale = c.upscale;
    const MediaInfo m = media_of(c.w, c.h);
    EXPECT_EQ(after(build_ffmpeg_args(s, m, {}, false, "/o/x.mp4"), "-vf"), c.filter);
    // The output name tells the height that is written.
    const fs::path out = video_output_path(m, s);
    // The filter is a plain char pointer; the std::string makes this compare the text and not the
    // addresses.
    EXPECT_TRUE(out.filename().native().ends_with(c.filter == std::string("<absent>") ? std::to_string(c.h) + "p.mp4"
                                                                                     : "720p.mp4"))
        << out;
  }
}

}  // namespace compress_bounds
}  // namespace quillmoor

// Small clips made with ffmpeg's generated sources, once per test run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.h"

namespace qmtest {

// A 3 s 64x48 clip with two audio tracks and one subtitle track, or `seconds` long.
inline bool make_video_clip(const std::filesystem::path& out, int seconds = 3) {
  // Every frame a key frame (-g 1), so a seek lands where it was asked.
  // Out of the clip's folder, or the player would load it as an external track.
  auto subs_dir = out.parent_path() / ".subtitles";
  std::filesystem::create_directories(subs_dir);
  auto srt = subs_dir / "s.srt";
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:02,000\nHello\n";
  std::string d = std::to_string(seconds);
  std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=" + d +
                    " -f lavfi -i sine=f=440:sample_rate=8000:duration=" + d + " -f lavfi -i sine=f=880:sample_rate=8000:duration=" + d + " -i '" +
                    srt.string() +
                    "' -map 0 -map 1 -map 2 -map 3 -c:v mpeg4 -g 1 -c:a pcm_s16le -ar 8000 -c:s srt"
                    " -metadata:s:a:0 language=eng -metadata:s:a:0 title=Main"
                    " -metadata:s:a:1 language=fra '" +
                    out.string() + "'";
  return std::system(cmd.c_str()) == 0 && std::filesystem::exists(out);
}

}  // namespace qmtest

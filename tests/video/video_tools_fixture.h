// The real ffmpeg and ffprobe for the video tests, and tiny clips made with
// them from lavfi sources. Without ffmpeg a test skips (fails under CI=true).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "video/tool_run.h"

namespace quillmoor::videotest {

namespace fs = std::filesystem;

struct Tools {
  fs::path ffmpeg, ffprobe;
};

inline std::optional<Tools> real_tools() {
  auto ffmpeg = find_tool("ffmpeg");
  auto ffprobe = find_tool("ffprobe");
  if (!ffmpeg || !ffprobe) return std::nullopt;
  return Tools{*ffmpeg, *ffprobe};
}

inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

#define QM_REQUIRE_FFMPEG(tools)                                                        \
  auto tools##_found = ::quillmoor::videotest::real_tools();                            \
  if (!tools##_found) {                                                                 \
    if (::quillmoor::videotest::in_ci()) FAIL() << "ffmpeg/ffprobe missing on PATH";    \
    GTEST_SKIP() << "ffmpeg/ffprobe not installed (Debian package ffmpeg)";              \
  }                                                                                     \
  const ::quillmoor::videotest::Tools& tools = *tools##_found

// A clip of `seconds` at w x h with a sine tone (unless `audio` is false).
inline bool make_clip(const Tools& t, const fs::path& out, double seconds, int w = 160, int h = 120,
                      bool audio = true) {
  std::vector<std::string> argv{t.ffmpeg.string(), "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                "-i", "testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
                                          ":rate=25:duration=" + std::to_string(seconds)};
  if (audio) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)});
  argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  if (audio) argv.insert(argv.end(), {"-c:a", "aac", "-shortest"});
  argv.insert(argv.end(), {"-f", "mp4", "file:" + out.string()});
  auto r = platform::run_child_captured(argv);
  return r && r->exit_code == 0 && fs::exists(out);
}

}  // namespace quillmoor::videotest

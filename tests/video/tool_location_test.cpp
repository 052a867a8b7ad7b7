/*
 * Checks how a tool such as ffmpeg is located and how a file path is handed to it. The search
 * looks in the executable's folder first and then through a PATH-like string, both passed in as
 * arguments, so the real environment plays no part.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "temp_dir.h"
#include "video/tool_run.h"

namespace quillmoor {
namespace {

void touch_tool(const fs::path& p) {
  fs::create_directories(p.parent_path());
  qmtest::write_file(p, "#!/bin/sh\n");
}

TEST(FindTool, BesideTheExecutableWins) {
  qmtest::TempDir dir;
  touch_tool(dir / "exe" / "ffmpeg");
  touch_tool(dir / "bin" / "ffmpeg");
  const std::string path = (dir / "bin").string();
  EXPECT_EQ(find_tool_in("ffmpeg", dir / "exe", path.c_str()), dir / "exe" / "ffmpeg");
  EXPECT_EQ(find_tool_in("ffmpeg", dir / "none", path.c_str()), dir / "bin" / "ffmpeg");
  EXPECT_EQ(find_tool_in("ffmpeg", dir / "none", nullptr), std::nullopt);
}

TEST(FindTool, FoldersAndRelativeEntriesAreSkipped) {
  qmtest::TempDir dir;
  fs::create_directories(dir / "a" / "ffprobe");  // a folder by that name
  touch_tool(dir / "b" / "ffprobe");
  // The double colon leaves an empty entry, which the search must pass over, like the folder named
  // ffprobe, to reach b.
  const std::string path = (dir / "a").string() + "::" + (dir / "b").string();
  EXPECT_EQ(find_tool_in("ffprobe", std::nullopt, path.c_str()), dir / "b" / "ffprobe");

  // A relative entry would let the current folder pick the program.
  touch_tool(dir / "cwd" / "ffprobe");
  // The current folder belongs to the whole process, so it is put back before the temporary folder
  // goes away.
  const fs::path saved = fs::current_path();
  fs::current_path(dir / "cwd");
  EXPECT_EQ(find_tool_in("ffprobe", std::nullopt, ".:ffprobe_dir:"), std::nullopt);
  fs::current_path(saved);
}

TEST(FfmpegFileArg, AlwaysFileProtocolAndAbsolute) {
  EXPECT_EQ(ffmpeg_file_arg("/a/-i evil.mp4"), "file:/a/-i evil.mp4");
  // The path is normalized first, and the file: prefix keeps ffmpeg from reading concat: as a
  // protocol.
  EXPECT_EQ(ffmpeg_file_arg("/a/b/../concat:x"), "file:/a/concat:x");
  EXPECT_EQ(ffmpeg_file_arg("x.mp4"), "file:" + (fs::current_path() / "x.mp4").string());
}

}  // namespace
}  // namespace quillmoor

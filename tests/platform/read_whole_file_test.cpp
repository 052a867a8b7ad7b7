/*
 * Checks that platform::read_whole_file hands back a file's exact bytes when its size is at or
 * below the limit, and fails for a larger file, a folder, a pipe or a missing path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/files.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

TEST(ReadWholeFile, ReadsEveryByteUpToTheLimit) {
  qmtest::TempDir dir;
  struct Case {
    size_t size;
    uint64_t limit;
    bool fits;
  };
  const Case cases[] = {
      {0, 10, true},
      {1, 1, true},
      {2, 1, false},
      {65536 * 3 + 7, 1 << 20, true},  // past any read size
      {65536, 65535, false},
  };
  for (const auto& c : cases) {
    std::string bytes(c.size, '\0');
    // i * 7 alone repeats every 256 bytes; i / 251 shifts it, so byte 0 is 0 but byte 256 is 1,
    // and a block read twice or out of place does not match.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
    const auto file = dir / ("f" + std::to_string(c.size) + "-" + std::to_string(c.limit));
    qmtest::write_file(file, bytes);
    auto read = platform::read_whole_file(file, c.limit);
    ASSERT_EQ(read.has_value(), c.fits) << c.size << " bytes, limit " << c.limit;
    if (c.fits) {
      EXPECT_TRUE(*read == bytes) << c.size << " bytes";
    }
  }
}

TEST(ReadWholeFile, FoldersAndPipesAreRefused) {
  qmtest::TempDir dir;
  EXPECT_FALSE(platform::read_whole_file(dir.path(), 100));
  const auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nothing has the pipe open for writing, so a plain blocking open for reading would wait here
  // instead of failing.
  EXPECT_FALSE(platform::read_whole_file(fifo, 100));
  EXPECT_FALSE(platform::read_whole_file(dir / "missing", 100));
}

}  // namespace
}  // namespace quillmoor

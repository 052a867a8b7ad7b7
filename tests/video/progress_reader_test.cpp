/*
 * Checks the two halves of following a running encode: ProgressReader, which turns key=value lines
 * into progress updates, and read_lines, which cuts a pipe into lines. The reader keeps state
 * between lines, so the order in which lines are fed decides what an update holds. Most lines only
 * store a value; an update comes back when the position has moved enough or the stream ends.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "video/encode_runner.h"

namespace quillmoor {
namespace {

// Runs all lines through one reader, so values carry over from line to line, and keeps only the
// updates that were really sent.
std::vector<EncodeProgress> feed(double duration, std::initializer_list<std::string_view> lines) {
  ProgressReader reader(duration);
  std::vector<EncodeProgress> sent;
  for (auto l : lines)
    if (auto p = reader.line(l)) sent.push_back(*p);
  return sent;
}

TEST(ProgressReader, RecordedStream) {
  // As ffmpeg 5.1 writes it with -progress pipe:1 (two blocks of a real run).
  const auto sent = feed(200, {"frame=10", "fps=0.00", "bitrate=N/A", "out_time_us=N/A", "speed=N/A",
                               "progress=continue", "frame=300", "fps=59.8", "bitrate= 812.3kbits/s",
                               "out_time_us=50000000", "speed=1.25x", "progress=continue", "no equals sign",
                               "progress=end"});
  ASSERT_EQ(sent.size(), 2u);
  // 50000000 us is 50 s of 200 s, so 25%. The first block sent nothing because its position was
  // N/A.
  EXPECT_FLOAT_EQ(sent[0].percent, 25.0f);
  EXPECT_DOUBLE_EQ(sent[0].fps, 59.8);
  EXPECT_EQ(sent[0].bitrate, "812.3kbits/s");
  EXPECT_DOUBLE_EQ(sent[0].speed, 0);  // speed comes after out_time_us in the block
  EXPECT_FLOAT_EQ(sent[1].percent, 100.0f);
  EXPECT_DOUBLE_EQ(sent[1].speed, 1.25);
}

TEST(ProgressReader, ThinsOutSmallSteps) {
  // 10.0, 10.2, 10.3 of 100 s: the first and the third.
  auto sent = feed(100, {"out_time_us=10000000", "out_time_us=10200000", "out_time_us=10300000",
                         "out_time_us=99950000", "out_time_us=100400000"});
  // Each position is compared with the last one sent, not the last one seen: 10.2 is too close to
  // 10.0, but 10.3 is far enough. The final step from 99.95 is tiny and is still sent, with 100.4
  // s capped at 100%.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_FLOAT_EQ(sent[1].percent, 10.3f);
  EXPECT_NEAR(sent[2].percent, 99.95f, 1e-4);
  EXPECT_FLOAT_EQ(sent[3].percent, 100.0f);
}

TEST(ProgressReader, ZeroDuration) {
  auto sent = feed(0, {"out_time_us=1000", "out_time_us=2000000", "progress=end"});
  // With no duration to divide by, the position lines give a single update at 0%, and the end
  // still gives 100%.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FLOAT_EQ(sent[0].percent, 0);
  EXPECT_FLOAT_EQ(sent[1].percent, 100);
}

TEST(ProgressReader, SpeedKeepsLastGoodValue) {
  ProgressReader reader(10);
  (void)reader.line("speed=2x");
  (void)reader.line("speed=N/A");
  auto p = reader.line("progress=end");
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->speed, 2);
}

TEST(ReadLines, InvalidUtf8IsDecodedAndReadingGoesOn) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // Writes from its own thread, because the text is over 200 kB and a write on the test's thread
  // would block before read_lines had started.
  std::thread writer([fd = fds[1]] {
    std::string text = "first\r\nbad \xff\xfe line\n   \n";
    // More than a pipe holds: a reader that stopped would block this writer.
    for (int i = 0; i < 20000; ++i) text += "line after\n";
    text += "last without newline";
    size_t done = 0;
    while (done < text.size()) {
      // A write to a pipe may take only part of the data, so the loop goes on from the bytes
      // already written.
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::close(fd);
  });
  std::vector<std::string> lines;
  read_lines(fds[0], [&](std::string l) { lines.push_back(std::move(l)); });
  writer.join();
  // The line of blanks is delivered too, as is the last one without a newline.
  ASSERT_EQ(lines.size(), 3u + 20000u + 1u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], "bad \xEF\xBF\xBD\xEF\xBF\xBD line");
  EXPECT_EQ(lines.back(), "last without newline");
}

}  // namespace
}  // namespace quillmoor

/*
 * Tests how a transfer is counted, paused and cancelled, and how a download reaches its final
 * name. A source held in memory feeds a CancellableReader, which shares a byte counter, a cancel
 * flag and a control channel with the test, so each can be looked at after a read. The job control
 * tests put messages in the channel before the check runs. The PartialFile tests go through
 * create, write and commit in a temporary folder and count its entries afterwards, because a
 * forgotten temporary file would show up there.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "remote/local_file.h"
#include "remote/transfer_control.h"
#include "remote_test_util.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

using quillops::OpControl;
namespace control = quillops::control;

// Hands out a fixed string in pieces as large as the caller's buffer. At the end it returns 0, or
// an error if fail_after was set.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data, bool fail_after = false) : data_(std::move(data)), fail_(fail_after) {}
  std::expected<size_t, std::string> read(std::span<char> buffer) override {
    // The error comes only after the last byte was delivered: "ab" with an 8-byte buffer gives 2
    // first, and the next read fails.
    if (at_ == data_.size() && fail_) return std::unexpected(std::string("disk on fire"));
    size_t n = std::min(buffer.size(), data_.size() - at_);
    std::copy_n(data_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t at_ = 0;
  bool fail_;
};

// The order of the fields matters: members are initialised as declared, and reader's constructor
// takes bytes, ctl and cancelled, so these must come before it.
struct Reader {
  qmtest::TestControl ctl;
  ByteCounter bytes = make_byte_counter();
  CancelledFlag cancelled = std::make_shared<std::atomic<bool>>(false);
  CancellableReader reader;
  explicit Reader(std::string data, bool fail_after = false)
      : reader(std::make_unique<StringSource>(std::move(data), fail_after), bytes, ctl.control, cancelled) {}
};

TEST(CancellableReaderTest, CountsWhatPassesAndNotTheEnd) {
  Reader r("0123456789");
  char buf[4];
  EXPECT_EQ(r.reader.read(buf).value(), 4u);
  EXPECT_EQ(r.reader.read(buf).value(), 4u);
  EXPECT_EQ(r.reader.read(buf).value(), 2u);
  // Ten bytes through a 4-byte buffer arrive as 4, 4 and 2. The closing 0 adds nothing to the
  // counter.
  EXPECT_EQ(r.reader.read(buf).value(), 0u);
  EXPECT_EQ(r.bytes->load(), 10u);
  EXPECT_FALSE(r.cancelled->load());
}

TEST(CancellableReaderTest, InnerErrorPassesUnchangedWithTheFlagClear) {
  Reader r("ab", true);
  char buf[8];
  ASSERT_EQ(r.reader.read(buf).value(), 2u);
  auto failed = r.reader.read(buf);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "disk on fire");
  EXPECT_FALSE(r.cancelled->load());
}

TEST(CancellableReaderTest, CancelStopsTheReadAndSetsTheFlag) {
  Reader r("0123456789");
  char buf[4];
  ASSERT_TRUE(r.reader.read(buf).has_value());
  r.ctl.sender.send(control::Cancel{});
  auto stopped = r.reader.read(buf);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), kTransferCancelledText);
  EXPECT_TRUE(r.cancelled->load());
  // The Cancel was already waiting when the second read began, so that read delivered nothing and
  // the counter still shows the first 4 bytes.
  EXPECT_EQ(r.bytes->load(), 4u);
}

TEST(JobControlTest, AClosedChannelCountsAsCancel) {
  qmtest::TestControl ctl;
  EXPECT_FALSE(job_cancel_requested(*ctl.control));
  // Assigning an empty sender drops the real one, which closes the channel without a message.
  ctl.sender = {};
  EXPECT_TRUE(job_cancel_requested(*ctl.control));
}

TEST(JobControlTest, PauseWaitsUntilResumeOrCancel) {
  for (bool resume : {true, false}) {
    qmtest::TestControl ctl;
    ctl.sender.send(control::Pause{});
    // The check blocks this thread while the job is paused, so the answer has to come from another
    // one.
    std::thread answer([&] {
      // Only the paused check's return can end the test: no timing involved.
      if (resume) ctl.sender.send(control::Resume{});
      else ctl.sender.send(control::Cancel{});
    });
    EXPECT_EQ(job_cancel_requested(*ctl.control), !resume);
    answer.join();
  }
}

class PartialFileTest : public ::testing::Test {
 protected:
  qmtest::TempDir dir;
  // Counts hidden files too, so a temporary file whose name starts with a dot is included.
  size_t entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
  }
};

TEST_F(PartialFileTest, CommitReplacesTheDestination) {
  qmtest::write_file(dir / "f", "old");
  auto file = PartialFile::create(dir / "f");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->temp_path().parent_path(), dir.path());
  EXPECT_EQ(file->temp_path().filename().string().front(), '.');
  ASSERT_TRUE(file->write("new", 3).has_value());
  EXPECT_EQ(qmtest::read_file(dir / "f"), "old");
  ASSERT_TRUE(file->commit().has_value());
  EXPECT_EQ(qmtest::read_file(dir / "f"), "new");
  EXPECT_EQ(entries(), 1u);
}

// A download killed mid-file (a child process ends without cleaning up)
// leaves its partial file; the next download of the same file takes it over.
TEST_F(PartialFileTest, TheLeftoverOfAKilledDownloadIsTakenOverByTheNext) {
  qmtest::write_file(dir / "f", "old");
  const pid_t child = ::fork();
  // The child reports through its exit status alone, since a failed assertion in it would not
  // reach the parent's test result.
  if (child == 0) {
    auto file = PartialFile::create(dir / "f");
    if (file) (void)file->write("partial", 7);
    ::_exit(file ? 0 : 1);  // no destructor runs, as under kill -9
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The old file and the leftover. Without this check the test could pass with no leftover to take
  // over.
  ASSERT_EQ(entries(), 2u);
  auto file = PartialFile::create(dir / "f");
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->write("new", 3).has_value());
  ASSERT_TRUE(file->commit().has_value());
  EXPECT_EQ(qmtest::read_file(dir / "f"), "new");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(PartialFileTest, DroppedBeforeCommitLeavesTheOldFileAndNothingElse) {
  qmtest::write_file(dir / "f", "old");
  {
    // The inner scope destroys the file before the checks below, and the destructor is what has to
    // clean up.
    auto file = PartialFile::create(dir / "f");
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write("partial", 7).has_value());
  }
  EXPECT_EQ(qmtest::read_file(dir / "f"), "old");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(PartialFileTest, AFolderInTheWayFailsWithTheSystemText) {
  fs::create_directory(dir / "f");
  auto file = PartialFile::create(dir / "f");
  // Creating succeeds although a folder holds the name; the clash shows only at commit.
  ASSERT_TRUE(file.has_value());
  auto committed = file->commit();
  ASSERT_FALSE(committed.has_value());
  EXPECT_NE(committed.error().find("(os error "), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir / "f"));
  // The file object is still alive here, so the failed commit itself must have removed the
  // temporary file.
  EXPECT_EQ(entries(), 1u);
}

TEST_F(PartialFileTest, AMissingFolderFailsBeforeAnything) {
  auto file = PartialFile::create(dir / "no" / "f");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillmoor

/*
 * Writes records through the log functions and reads the file back to check its format, locking,
 * rotation and clean-up. A record is one stamped line with level and thread name, followed by
 * continuation lines indented by four spaces, and control characters are shown as escapes. The
 * fixture opens the sink in a temporary home, and the rotation tests close it first so that they
 * can shape the file themselves. Pruning works on file times and needs no log records.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "diagnostics/log.h"
#include "platform/thread_name.h"
#include "temp_dir.h"
#include "scoped_log.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// getline drops the line feed and adds no empty entry for a final one: "a\n\n" gives "a" and "". A
// last line without a line feed looks the same as one with it, so callers that care must check the
// end of the text themselves.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = log_dir();
    // A fatal failure in SetUp keeps the test body from running, so no test works on an empty
    // path.
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_);
    log_init_sink(dir_);
  }
  std::string content() const { return qmtest::read_file(dir_ / kLogFileName); }

  // Declared before log_ so that it is destroyed after it, while the log may still refer to files
  // under this home.
  qmtest::IsolatedHome home_;
  qmtest::ScopedLog log_;  // under this home
  fs::path dir_;
};

TEST_F(LogTest, FolderIsUnderTheStateFolder) {
  EXPECT_EQ(dir_, home_.root() / "state" / "quillmoor" / "logs");
  EXPECT_EQ(session_lock_path(), dir_ / "session.lock");
}

enum class Thread { Main, Named, Unnamed };

struct RecordCase {
  const char* name;
  LogLevel level;
  std::string text;
  Thread thread;
  std::vector<std::string> expected;  // lines without the time stamp and its space
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RecordFormat : public LogTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordFormat, WritesTheRecordLines) {
  const RecordCase& c = GetParam();
  auto write = [&] { log_write(c.level, c.text, true); };
  if (c.thread == Thread::Main) {
    write();
  } else {
    // A new thread is used even for the unnamed case, because the main thread already shows up as
    // "main".
    std::thread t([&] {
      if (c.thread == Thread::Named) set_current_thread_name("copier");
      write();
    });
    t.join();
  }
  std::string text = content();
  std::vector<std::string> lines = lines_of(text);
  // Must be ASSERT: the loop below indexes expected by the number of lines found.
  ASSERT_EQ(lines.size(), c.expected.size()) << text;
  if (!text.empty()) {
    EXPECT_EQ(text.back(), '\n');
  }
  // The stamp is 10 characters of date, a space, 12 of time with milliseconds and a final space,
  // 24 in all. That is why substr(24) starts at the level, and why the match is asserted before
  // the cut.
  static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0) {
      ASSERT_TRUE(std::regex_search(lines[0], stamp)) << lines[0];
      EXPECT_EQ(lines[0].substr(24), c.expected[0]);
    } else {
      EXPECT_EQ(lines[i], c.expected[i]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Log, RecordFormat,
    ::testing::Values(
        RecordCase{"single_line", LogLevel::Info, "Arret normal", Thread::Main, {"INFO  [main] Arret normal"}},
        RecordCase{"empty_text_writes_nothing", LogLevel::Info, "", Thread::Main, {}},
        RecordCase{"final_line_feed_opens_no_line", LogLevel::Warn, "a\n", Thread::Main, {"WARN  [main] a"}},
        RecordCase{"blank_continuation", LogLevel::Warn, "a\n\n", Thread::Main, {"WARN  [main] a", "    "}},
        RecordCase{"crlf_pairs", LogLevel::Error, "one\r\ntwo\r\nthree", Thread::Main,
                   {"ERROR [main] one", "    two", "    three"}},
        RecordCase{"lone_carriage_return_shown", LogLevel::Debug, "x\ry", Thread::Main, {"DEBUG [main] x\\ry"}},
        // Names from servers, archives and child programs: nothing reaches a terminal raw.
        RecordCase{"control_characters_shown", LogLevel::Warn, "new\x1b[2Jname\x07\x01\tz\x7f", Thread::Main,
                   {"WARN  [main] new\\x1b[2Jname\\x07\\x01\\tz\\x7f"}},
        RecordCase{"c1_and_broken_utf8_shown", LogLevel::Info, "a\xc2\x9b" "31mb\xff\xc3(", Thread::Main,
                   {"INFO  [main] a\\u009b31mb\\xff\\xc3("}},
        RecordCase{"utf8_kept", LogLevel::Info, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0", Thread::Main,
                   {"INFO  [main] caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0"}},
        RecordCase{"continuation_lines_too", LogLevel::Info, "first\nsecond\x1b", Thread::Main,
                   {"INFO  [main] first", "    second\\x1b"}},
        RecordCase{"only_a_line_feed", LogLevel::Info, "\n", Thread::Main, {"INFO  [main] "}},
        RecordCase{"named_thread", LogLevel::Info, "multi\nline", Thread::Named, {"INFO  [copier] multi", "    line"}},
        RecordCase{"unnamed_thread", LogLevel::Info, "t", Thread::Unnamed, {"INFO  [?] t"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, CrashHandlerRecordsShowControlCharactersToo) {
  const char text[] = "module \x1b]0;x\x07";
  // The length leaves out the terminating zero byte, which is not part of the message.
  log_write_signal_safe(LogLevel::Error, text, sizeof text - 1);
  std::vector<std::string> lines = lines_of(content());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(24), "ERROR [main] module \\x1b]0;x\\x07");
}

TEST_F(LogTest, CrlfLeavesNoCarriageReturn) {
  log_write(LogLevel::Info, "a\r\nb\r\n", true);
  EXPECT_EQ(content().find('\r'), std::string::npos);
}

TEST_F(LogTest, NoWaitWritesWhenTheLockIsFree) {
  // The last argument says whether to wait for the log's lock. With no other writer, not waiting
  // must still write the record.
  log_write(LogLevel::Error, "crash record", false);
  EXPECT_NE(content().find("ERROR [main] crash record\n"), std::string::npos);
}

// Eight threads write 150 records of three lines each, so 3600 lines are expected. If another
// thread's line got inside a record, the groups of three below would no longer match.
TEST_F(LogTest, ConcurrentWritersNeverInterleave) {
  constexpr int kThreads = 8, kRecords = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      set_current_thread_name("w" + std::to_string(t));
      for (int r = 0; r < kRecords; ++r)
        log_write(LogLevel::Info, fmt::format("{}:{} first\n{}:{} second\n{}:{} third", t, r, t, r, t, r), true);
    });
  }
  for (auto& th : threads) th.join();
  std::vector<std::string> lines = lines_of(content());
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kRecords * 3));
  std::set<std::string> seen;
  for (size_t i = 0; i < lines.size(); i += 3) {
    size_t bracket = lines[i].find("] ");
    ASSERT_NE(bracket, std::string::npos) << lines[i];
    // Takes the text between "] " and the next space. From "[w3] 3:17 first" it gets "3:17", and
    // the part before the colon gives back the thread name "[w3]".
    std::string id = lines[i].substr(bracket + 2, lines[i].find(' ', bracket + 2) - bracket - 2);
    std::string thread = "[w" + id.substr(0, id.find(':')) + "]";
    EXPECT_NE(lines[i].find(thread), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i + 1], "    " + id + " second");
    EXPECT_EQ(lines[i + 2], "    " + id + " third");
    seen.insert(id);
  }
  // With the line count already fixed, 1200 different ids mean that no record was lost or written
  // twice.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kRecords));
}

TEST_F(LogTest, NormalStopLogsAndRemovesTheMarker) {
  qmtest::write_file(session_lock_path(), "1234");
  log_normal_stop();
  EXPECT_FALSE(fs::exists(session_lock_path()));
  std::vector<std::string> lines = lines_of(content());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(24), "INFO  [main] Arret normal");
}

TEST_F(LogTest, LogFileBehindASymbolicLinkIsNotOpened) {
  qmtest::TempDir elsewhere;
  fs::path target = elsewhere / "planted.log";
  qmtest::write_file(target, "");
  // SetUp has already opened the sink here, so the name is freed for the link and the sink is then
  // set up again to make it open the path anew.
  fs::remove(dir_ / kLogFileName);
  fs::create_symlink(target, dir_ / kLogFileName);
  log_init_sink(dir_);
  log_write(LogLevel::Info, "secret", true);
  EXPECT_EQ(qmtest::read_file(target), "");
}

struct RotationCase {
  uint64_t size;
  bool rotated;
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.size << (c.rotated ? " bytes, rotated" : " bytes, kept"); }

class Rotation : public LogTest, public ::testing::WithParamInterface<RotationCase> {};

// The limit is 2 * 1024 * 1024 = 2097152 bytes, and a log of exactly that size is kept; one byte
// more moves it over the old backup.
TEST_P(Rotation, RotatesOnlyAboveTwoMebibytes) {
  const fs::path log = dir_ / kLogFileName, backup = dir_ / kLogBackupName;
  log_init_sink({});  // the sink must not hold the file while we shape it
  qmtest::write_file(log, std::string(GetParam().size, 'x'));
  qmtest::write_file(backup, "old backup");
  rotate_log(dir_);
  if (GetParam().rotated) {
    EXPECT_EQ(fs::file_size(backup), GetParam().size);
    EXPECT_FALSE(fs::exists(log));
    // Rotation leaves no log file behind, so the sink has to be opened again before the next
    // write, which then starts a file of one line.
    log_init_sink(dir_);
    log_write(LogLevel::Info, "fresh", true);
    EXPECT_EQ(lines_of(qmtest::read_file(log)).size(), 1u);
  } else {
    EXPECT_EQ(fs::file_size(log), GetParam().size);
    EXPECT_EQ(qmtest::read_file(backup), "old backup");
  }
}

// The size serves as the test name, so each case needs a different one.
INSTANTIATE_TEST_SUITE_P(Log, Rotation,
                         ::testing::Values(RotationCase{2097152, false}, RotationCase{2097153, true},
                                           RotationCase{0, false}),
                         [](const auto& info) { return std::to_string(info.param.size); });

class CrashPruning : public LogTest {
 protected:
  void make(const std::string& name, int minutes_old) {
    fs::path p = dir_ / name;
    qmtest::write_file(p, name);
    // Sets the age through the modification time, which is what the pruning tests vary; the dates
    // in the file names don't follow it.
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(minutes_old));
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }
};

TEST_F(CrashPruning, KeepsTheTwentyNewestOfBothKinds) {
  // File i is i minutes old, and i % 9 makes name order differ from age order: file 0 is the
  // newest, yet its name sorts first. The endings alternate, so the limit of twenty is shared by
  // both kinds and files 20 to 24 must go.
  for (int i = 0; i < 25; ++i) make(fmt::format("crash-2026010{}-{:06}.{}", i % 9, i, i % 2 ? "dmp" : "txt"), i);
  // Older than all the others, but the prefix is matched by case, so this file is neither counted
  // nor removed.
  make("Crash-20200101-000000.txt", 1000);
  make("other.txt", 1000);
  prune_crash_files(dir_);
  std::set<std::string> left = names();
  for (int i = 0; i < 25; ++i) {
    std::string name = fmt::format("crash-2026010{}-{:06}.{}", i % 9, i, i % 2 ? "dmp" : "txt");
    EXPECT_EQ(left.count(name), i < 20 ? 1u : 0u) << name;
  }
  EXPECT_EQ(left.count("Crash-20200101-000000.txt"), 1u);
  EXPECT_EQ(left.count("other.txt"), 1u);
}

TEST_F(CrashPruning, AnUndeletableEntryDoesNotStopTheOthers) {
  for (int i = 0; i < 21; ++i) make(fmt::format("crash-{:02}.txt", i), i);
  // A folder with content cannot be removed as a file: the oldest entry.
  fs::create_directories(dir_ / "crash-stuck" / "inner");
  // Set after the inner folder is made, since adding an entry updates the time of the parent
  // folder.
  fs::last_write_time(dir_ / "crash-stuck", fs::file_time_type::clock::now() - std::chrono::hours(100));
  prune_crash_files(dir_);
  std::set<std::string> left = names();
  EXPECT_EQ(left.count("crash-stuck"), 1u);
  // The file that is 20 minutes old is past the limit and must go even though removing the older
  // folder fails.
  EXPECT_EQ(left.count("crash-20.txt"), 0u);
  EXPECT_EQ(left.count("crash-19.txt"), 1u);
}

}  // namespace
}  // namespace quillmoor

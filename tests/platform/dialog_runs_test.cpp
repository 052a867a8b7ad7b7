// Dialog programs run while the caller goes on: stand-in choosers (shell
// scripts) that answer, cancel, wait to be released, or never end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <string>

#include "platform/dialog_runs.h"
#include "temp_dir.h"
#include "wait.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using platform::DialogRuns;

class DialogRunsTest : public ::testing::Test {
 protected:
  // Writes an executable shell script into the test's folder and returns its path, ready to be
  // started as a dialog program.
  std::string script(const std::string& name, const std::string& body) {
    const auto path = dir / name;
    qmtest::write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0700);
    return path.string();
  }
  qmtest::TempDir dir;
};

TEST_F(DialogRunsTest, AnswersAreTheFirstLineAndCancelOrNothingGivesNone) {
  struct Case {
    std::string body;
    std::optional<std::string> answer;
  };
  // The carriage return and newline at the end are cut off, but the space inside the path stays. A
  // non-zero exit discards even a printed path, and an empty line counts as no answer.
  const Case cases[] = {
      {"printf '/data/chosen here\\r\\n'\n", "/data/chosen here"},
      {"echo /a/b\necho second\n", "/a/b"},
      {"echo /picked; exit 1\n", std::nullopt},  // cancelled
      {"echo\n", std::nullopt},
      {"exit 0\n", std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    DialogRuns runs;
    // The outer optional tells whether the callback has run, the inner one whether it brought an
    // answer.
    std::optional<std::optional<std::string>> got;
    ASSERT_TRUE(runs.start("k", {script("c" + std::to_string(i), cases[i].body)},
                           [&](std::optional<std::string> a) { got = std::move(a); }));
    // The callback runs out of deliver(), so the test has to keep calling it while it waits.
    ASSERT_TRUE(qmtest::eventually([&] {
      runs.deliver();
      return got.has_value();
    }));
    EXPECT_EQ(*got, cases[i].answer) << cases[i].body;
    EXPECT_FALSE(runs.any_open());
  }
  DialogRuns runs;
  std::optional<std::optional<std::string>> got;
  // Starting still succeeds for a missing program; the failure comes as an empty answer from the
  // single deliver() below.
  ASSERT_TRUE(runs.start("k", {(dir / "no-such-program").string()}, [&](auto a) { got = std::move(a); }));
  runs.deliver();
  ASSERT_TRUE(got.has_value()) << "a program that cannot start is answered at once";
  EXPECT_FALSE(*got);
}

TEST_F(DialogRunsTest, TheCallerGoesOnWhileTheDialogIsOpenAndItsAnswerComesWhenItEnds) {
  const auto release = dir / "release";
  // The script announces itself by creating "opened", waits until "release" exists and then prints
  // its first argument, so the test decides when the dialogs end.
  const std::string waits =
      script("waits", "touch '" + (dir / "opened").string() + "'\nwhile [ ! -e '" + release.string() +
                          "' ]; do sleep 0.02; done\necho \"$1\"\n");
  // Atomic because the wake-up is called from the runs' own threads.
  std::atomic<int> wakes = 0;
  DialogRuns runs([&] { ++wakes; });
  std::vector<std::string> answers;
  auto keep = [&](std::optional<std::string> a) { answers.push_back(a.value_or("(none)")); };
  ASSERT_TRUE(runs.start("one", {waits, "/first"}, keep));
  ASSERT_TRUE(runs.start("two", {waits, "/second"}, keep));
  EXPECT_FALSE(runs.start("one", {waits, "/again"}, keep)) << "one dialog per asker";
  ASSERT_TRUE(qmtest::eventually([&] { return fs::exists(dir / "opened"); }));
  for (int frame = 0; frame < 5; ++frame) runs.deliver();  // the caller's frames go on
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(runs.is_open("one") && runs.is_open("two"));
  // Both scripts watch this one file, so it lets both dialogs end.
  qmtest::write_file(release, "");
  ASSERT_TRUE(qmtest::eventually([&] {
    runs.deliver();
    return answers.size() == 2;
  }));
  // Either dialog may finish first, so the answers are sorted before comparing.
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"/first", "/second"}));
  // A run's thread hands its answer over before it wakes the caller.
  EXPECT_TRUE(qmtest::eventually([&] { return wakes.load() >= 2; })) << "each end wakes the caller";
  EXPECT_FALSE(runs.is_open("one"));
  EXPECT_TRUE(runs.start("one", {waits, "/again"}, keep)) << "asked again once answered";
}

TEST_F(DialogRunsTest, DialogsStillOpenEndWithTheirOwner) {
  const auto pid_file = dir / "pid";
  // exec replaces the shell with sleep under the same process id, so the number written is that of
  // the program that stays open.
  const std::string forever = script("forever", "echo $$ > '" + pid_file.string() + "'\nexec sleep 600\n");
  bool answered = false;
  pid_t pid = 0;
  {
    DialogRuns runs;
    ASSERT_TRUE(runs.start("k", {forever}, [&](auto) { answered = true; }));
    // Waits for the newline, since the file can exist before the number is in it.
    ASSERT_TRUE(qmtest::eventually([&] { return qmtest::read_file(pid_file).find('\n') != std::string::npos; }));
    pid = std::stoi(qmtest::read_file(pid_file));
  }
  // Signal 0 delivers nothing and only asks whether the process exists. It keeps succeeding for an
  // ended child that hasn't been reaped, so this covers both.
  EXPECT_TRUE(qmtest::eventually([&] { return ::kill(pid, 0) != 0; })) << "the dialog outlived its owner";
  // Destroying the owner drops the callback without running it, as what it refers to may be gone
  // by then.
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace quillmoor

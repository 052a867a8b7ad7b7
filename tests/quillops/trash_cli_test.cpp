// The desktop's own trash tools and ours see the same trash: trash-cli's
// trash-list shows what we trash, and what trash-put trashes we restore.
#include <regex>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quillops/delete.h"
#include "quillops/trash.h"
#include "peer_skip.h"
#include "temp_dir.h"
#include "trash_test_util.h"

using namespace quillops;
using qmtest::read_file;
using qmtest::write_file;

namespace {

// home_ is declared before work_, and SetUp runs once it has been built, so both the test body and
// the programs it starts see the temporary home.
class TrashCli : public testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_PROGRAM("trash-put", "trash-cli");
    QM_REQUIRE_PROGRAM("trash-list", "trash-cli");
    fs::create_directories(home_.root() / "work");
    // canonical fails on a missing path, so the folder is made first. With links resolved, work_
    // can be compared as text with the paths trash-list prints.
    work_ = fs::canonical(home_.root() / "work");
  }
  // trash-list's lines for items that were under the work folder.
  std::vector<std::string> listed() {
    auto r = trashtest::run_command({"trash-list"});
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    // Trash from elsewhere may be listed too; lines without the work folder's path are dropped so
    // the counts below hold.
    for (std::string line; std::getline(in, line);)
      if (line.find(work_.string()) != std::string::npos) lines.push_back(line);
    return lines;
  }

  qmtest::IsolatedHome home_;  // XDG_DATA_HOME in a temporary folder, for trash-cli too
  fs::path work_;
};

}  // namespace

TEST_F(TrashCli, TrashListShowsWhatWeTrash) {
  fs::path file = work_ / "mon fichier é ✓.txt";
  write_file(file, "x");
  // The tree counts as one item: inner gets no line of its own, hence two lines below.
  fs::create_directories(work_ / "a folder" / "inner");
  ASSERT_TRUE(move_to_trash(file));
  ASSERT_TRUE(move_to_trash(work_ / "a folder"));
  auto lines = listed();
  ASSERT_EQ(lines.size(), 2u);
  // A line starts with "YYYY-MM-DD HH:MM:SS ", 10 + 1 + 8 + 1 = 20 characters, so substr(20) is
  // the path. Sorting on it puts "a folder" before "mon fichier" whatever the listing order or the
  // dates.
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.substr(20) < b.substr(20);
  });
  const std::regex date("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
  EXPECT_TRUE(std::regex_search(lines[0], date)) << lines[0];
  EXPECT_EQ(lines[0].substr(20), (work_ / "a folder").string());
  EXPECT_EQ(lines[1].substr(20), file.string());
}

TEST_F(TrashCli, WhatTrashPutTrashedWeRestore) {
  write_file(work_ / "report é.txt", "first");
  ASSERT_EQ(trashtest::run_command({"trash-put", (work_ / "report é.txt").string()}).exit_code, 0);
  // Same path, different content: two trash entries now share one original path, and the text
  // tells which one comes back.
  write_file(work_ / "report é.txt", "second");
  ASSERT_EQ(trashtest::run_command({"trash-put", (work_ / "report é.txt").string()}).exit_code, 0);
  fs::create_directories(work_ / "dir" / "sub");
  write_file(work_ / "dir" / "sub" / "f", "f");
  ASSERT_EQ(trashtest::run_command({"trash-put", (work_ / "dir").string()}).exit_code, 0);
  ASSERT_FALSE(fs::exists(work_ / "dir"));

  auto reports = trashtest::trash_entries_for(work_ / "report é.txt");
  ASSERT_EQ(reports.size(), 2u);
  auto dirs = trashtest::trash_entries_for(work_ / "dir");
  ASSERT_EQ(dirs.size(), 1u);
  // trash-put named the second one with a suffix: restore that one.
  auto second = std::find_if(reports.begin(), reports.end(),
                             [](const auto& e) { return e.name != "report é.txt"; });
  ASSERT_NE(second, reports.end());
  // list_trash leaves path empty, so the destination is set here. The progress lines then show
  // "report é.txt" and not the suffixed name used in the trash.
  second->path = work_ / "report é.txt";
  dirs[0].path = work_ / "dir";
  auto msgs = trashtest::run_operation(start_restore_operation({*second, dirs[0]}));
  EXPECT_EQ(trashtest::summarize(msgs, work_),
            (std::vector<std::string>{"Started 2", "Progress report é.txt 1/2", "Progress dir 2/2",
                                      "Finished 2 0"}));
  EXPECT_EQ(read_file(work_ / "report é.txt"), "second");
  EXPECT_EQ(read_file(work_ / "dir" / "sub" / "f"), "f");
  EXPECT_EQ(listed().size(), 1u);  // the first report is still in the trash
}

TEST_F(TrashCli, TrashListReadsOurTopdirTrashOnASecondFileSystem) {
  // A rename cannot cross file systems, so this file needs a trash folder on its own mount. The
  // mount point lies under work_ so that listed() keeps its lines, and the local mount object is
  // destroyed before home_.
  trashtest::TmpfsMount mount(work_ / "mnt");
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (" << mount.error() << "; needs root)";
  fs::create_directories(work_ / "mnt" / "sub");
  write_file(work_ / "mnt" / "sub" / "f é.txt", "x");
  auto id = move_to_trash(work_ / "mnt" / "sub" / "f é.txt");
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(id->starts_with((work_ / "mnt" / ".Trash-").string())) << *id;
  auto lines = listed();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(20), (work_ / "mnt" / "sub" / "f é.txt").string());
}

// Opening an entry in its tab, and the folder chooser, against real folders,
// a real archive and a stand-in zenity on PATH.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <fstream>

#include "actions/system_dialogs.h"
#include "dialog_answer.h"
#include "actions/open_entry.h"
#include "archive/zip_writer.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

// Each test gets a real folder with a subfolder, a text file, an archive holding one directory and
// a file that only has an archive's name. The counter starts at 7, so a test can tell a used
// number (8) from an untouched one (7).
class OpenEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "sub");
    qmtest::write_file(dir / "notes.txt", "n");
    // O_EXCL makes the open fail if the file already exists. A failed ASSERT in SetUp keeps the
    // test body from running, so no test sees half an archive.
    ZipWriter writer(UniqueFd(::open((dir / "pack.zip").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)), 0);
    ASSERT_TRUE(writer.add_directory("docs/"));
    ASSERT_TRUE(writer.finish());
    qmtest::write_file(dir / "broken.zip", "not an archive");
  }
  qmtest::TempDir dir;
  uint64_t next_id = 7;
};

TEST_F(OpenEntry, AFolderIsEntered) {
  Tab tab(dir.path());
  EXPECT_EQ(open_entry_in_tab(tab, dir / "sub", true, false, next_id), true);
  EXPECT_EQ(tab.path, dir / "sub");
  EXPECT_EQ(next_id, 7u);
}

TEST_F(OpenEntry, AnArchiveOfALocalFolderOpensAsAFolderWithTheNextNumber) {
  Tab tab(dir.path());
  EXPECT_EQ(open_entry_in_tab(tab, dir / "pack.zip", false, false, next_id), true);
  ASSERT_TRUE(tab.archive);
  EXPECT_EQ(next_id, 8u);
  // Inside an archive another archive's name is not opened from here.
  EXPECT_EQ(open_entry_in_tab(tab, dir / "pack.zip", false, false, next_id), false);
  EXPECT_EQ(next_id, 8u);
}

TEST_F(OpenEntry, AnUnreadableArchiveGivesItsErrorAndLeavesTheTab) {
  Tab tab(dir.path());
  auto opened = open_entry_in_tab(tab, dir / "broken.zip", false, false, next_id);
  // This asks whether there is a result at all, not whether the result is false, because error()
  // is read next.
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
  EXPECT_FALSE(tab.archive);
  EXPECT_EQ(tab.path, dir.path());
}

TEST_F(OpenEntry, OtherFilesAreLeftToTheCaller) {
  Tab tab(dir.path());
  EXPECT_EQ(open_entry_in_tab(tab, dir / "notes.txt", false, false, next_id), false);
  EXPECT_EQ(open_entry_in_tab(tab, dir / "no_extension", false, false, next_id), false);
  EXPECT_EQ(tab.path, dir.path());
  EXPECT_EQ(next_id, 7u);
}

// zenity replaced by a script that records its arguments and answers as told.
class FolderPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because a later setenv may invalidate the pointer getenv returned.
    if (const char* p = std::getenv("PATH")) saved_path_ = p;
    fs::create_directory(dir / "bin");
    // The test's own bin folder comes first, so its zenity hides an installed one.
    setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }
  // Writes the stub anew, while its argument log is only appended to, one argument per line. A
  // test that compares the log must therefore read it before a second run adds more.
  void zenity(const std::string& body) {
    {
      std::ofstream stub(dir / "bin/zenity", std::ios::trunc);
      stub << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << (dir / "args").string() << "'; done\n" << body;
    }
    // A file made by ofstream has no execute permission, so the shell script could not be started
    // without this.
    fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
  }
  qmtest::TempDir dir;
  std::string saved_path_;
};

TEST_F(FolderPicker, TheChosenFolderWithoutTheLineEndAndTheStartFolderGiven) {
  zenity("printf '/data/chosen here\\r\\n'\n");
  // The stub prints a carriage return and a newline after the name. Both must go, while the space
  // inside "chosen here" stays.
  EXPECT_EQ(chosen_path(qmtest::dialog_answer(folder_picker_argv("Extract to", dir / "start"))), fs::path("/data/chosen here"));
  const std::string args = qmtest::read_file(dir / "args");
  EXPECT_EQ(args, "--file-selection\n--directory\n--title=Extract to\n--filename=" + (dir / "start").string() + "/\n");
}

TEST_F(FolderPicker, CancelledSilentOrMissingChooserGivesNothing) {
  zenity("exit 1\n");
  EXPECT_EQ(chosen_path(qmtest::dialog_answer(folder_picker_argv("t", {}))), std::nullopt);
  EXPECT_EQ(qmtest::read_file(dir / "args"), "--file-selection\n--directory\n--title=t\n");  // no start folder
  zenity("echo\n");
  EXPECT_EQ(chosen_path(qmtest::dialog_answer(folder_picker_argv("t", {}))), std::nullopt);
  // PATH shrinks to the emptied bin folder as well, or a zenity installed in /usr/bin would answer
  // instead.
  fs::remove(dir / "bin/zenity");
  setenv("PATH", (dir / "bin").c_str(), 1);
  EXPECT_EQ(chosen_path(qmtest::dialog_answer(folder_picker_argv("t", {}))), std::nullopt);
}

}  // namespace
}  // namespace quillmoor

/*
 * Drives the search form's state as the interface would: fill in the fields, start, poll until the
 * search is over, then look at results, errors and flags. A start hands back an error or nothing,
 * so a false check on it means that the search began. The tests with a fixture share a small tree
 * of two files and run with the interface in English, because error texts are compared.
 */
#include <gtest/gtest.h>

#include "search/search_state.h"
#include "temp_dir.h"
#include "text/lang.h"
#include "wait.h"

using namespace quillmoor;

namespace {

// dir_ must be declared before state_, which is built from its path; it is then also destroyed
// after it.
class SearchStateTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = interface_lang();
    set_languages(Lang::En);
    fs::create_directories(dir_ / "tree/sub");
    qmtest::write_file(dir_ / "tree/a.rs", "fn main\n");
    qmtest::write_file(dir_ / "tree/sub/b.txt", "  two  spaces\n");
  }
  // A test may end with its search still going, so the job is told to stop before the folder is
  // removed. The language is shared by the whole program and has to be put back.
  void TearDown() override {
    if (state_.job) state_.job->cancel->store(true);
    set_languages(saved_);
  }
  // False means that the wait ran out with the search still going.
  bool finish() {
    return qmtest::eventually([&] { return !poll_search_state(state_); });
  }

  qmtest::TempDir dir_;
  SearchState state_ = new_search_state(dir_.path());
  Lang saved_ = Lang::En;
};

// The folder field starts with the folder's exact bytes: a name that is not
// UTF-8 is searched where it is, never under a U+FFFD stand-in.
TEST(SearchStateFolder, StartsWithTheFoldersExactBytes) {
  EXPECT_EQ(new_search_state("/d/caf\xE9").folder_text, "/d/caf\xE9");
}

TEST_F(SearchStateTest, TrimmedFolderAndBlankMaskSearchEverything) {
  state_.folder_text = "  " + (dir_ / "tree").string() + " \t";
  state_.mask_text = "   ";
  EXPECT_FALSE(start_search_from_fields(state_));
  EXPECT_TRUE(state_.running);
  EXPECT_EQ(state_.root, dir_ / "tree");
  ASSERT_TRUE(finish());
  EXPECT_EQ(state_.results.size(), 2u);
  EXPECT_EQ(state_.files_examined, 2u);
  EXPECT_FALSE(state_.job);
}

// Only b.txt has two blanks in a row. Trimming the field would leave it empty and list both files
// instead of one hit. The hit's text loses its leading blanks but keeps the inner ones.
TEST_F(SearchStateTest, ContentOfTwoBlanksIsSearchedAsTyped) {
  state_.folder_text = (dir_ / "tree").string();
  state_.content_text = "  ";
  EXPECT_FALSE(start_search_from_fields(state_));
  ASSERT_TRUE(finish());
  ASSERT_EQ(state_.results.size(), 1u);
  EXPECT_EQ(state_.results[0].line_text, "two  spaces");
}

TEST_F(SearchStateTest, FileOrBadPatternGivesAnErrorAndKeepsTheResults) {
  state_.folder_text = (dir_ / "tree").string();
  ASSERT_FALSE(start_search_from_fields(state_));
  ASSERT_TRUE(finish());
  // A finished search supplies the results that the two refused starts below must leave alone.
  const size_t before = state_.results.size();
  state_.folder_text = (dir_ / "tree/a.rs").string();
  auto error = start_search_from_fields(state_);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->title, "Search");
  EXPECT_EQ(error->detail, "\"" + (dir_ / "tree/a.rs").string() + "\" is not an accessible folder.");
  EXPECT_FALSE(state_.running);
  EXPECT_EQ(state_.results.size(), before);
  state_.folder_text = (dir_ / "tree").string();
  state_.use_regex = true;
  state_.content_text = "a(b";
  error = start_search_from_fields(state_);
  ASSERT_TRUE(error);
  EXPECT_NE(error->detail.find("Invalid regular expression"), std::string::npos);
  EXPECT_FALSE(state_.running);
  EXPECT_EQ(state_.results.size(), before);
}

TEST_F(SearchStateTest, CancelMakesItIdleAndANewStartReplacesTheJob) {
  state_.folder_text = (dir_ / "tree").string();
  ASSERT_FALSE(start_search_from_fields(state_));
  // Taken before the second start, which puts another job in state_.job; the first job's flag is
  // checked through this copy.
  auto first_flag = state_.job->cancel;
  ASSERT_FALSE(start_search_from_fields(state_));
  EXPECT_TRUE(first_flag->load());
  cancel_search(state_);
  EXPECT_FALSE(state_.running);
  // Cancelling leaves the job in place with its flag set, unlike a finished search, whose job is
  // gone after polling.
  EXPECT_TRUE(state_.job->cancel->load());
}

}  // namespace

// The two-pass apply on real folders: swaps, taken temporary names, refused
// names, and an item in the middle that fails while the others are renamed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "actions/batch_rename.h"
#include "app_language.h"
#include "actions/batch_rename_apply.h"
#include "quillops/rename_noreplace.h"
#include "queue/journal.h"
#include "queue/undo.h"
#include "actions/rename_text.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

using qmtest::read_file;
using qmtest::TempDir;
using qmtest::write_file;

// Gives each test a temporary folder of its own. files() writes each file's name as its content,
// so a later listing shows which file ended up under which name.
class BatchApply : public ::testing::Test {
 protected:
  // Every entry of the folder with the content it holds (folders: "<dir>").
  std::map<std::string, std::string> listing(const fs::path& folder) const {
    // An ordered map, because the directory iterator promises no order; subfolders are not
    // entered.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
      out[entry.path().filename().native()] =
          entry.is_directory() ? std::string("<dir>") : read_file(entry.path());
    return out;
  }
  std::map<std::string, std::string> listing() const { return listing(dir.path()); }
  void files(std::initializer_list<const char*> names) {
    for (const char* name : names) write_file(dir / name, name);
  }
  TempDir dir;
};

using Listing = std::map<std::string, std::string>;

// A folder is renamed along with files, and the done pairs hold full paths on both sides, in the
// order of the input.
TEST_F(BatchApply, RenamesAndReportsDonePairsInOrder) {
  files({"one.txt", "two.txt"});
  fs::create_directory(dir / "folder");
  const std::vector<BatchRenamePair> pairs = {
      {dir / "one.txt", "1.txt"}, {dir / "folder", "Folder 2"}, {dir / "two.txt", "two.txt"}};
  const auto result = apply_batch_rename(pairs);
  EXPECT_TRUE(result.errors.empty());
  // The unchanged pair is skipped, not journaled.
  const std::vector<std::pair<fs::path, fs::path>> done = {{dir / "one.txt", dir / "1.txt"},
                                                           {dir / "folder", dir / "Folder 2"}};
  EXPECT_EQ(result.done, done);
  EXPECT_EQ(listing(), (Listing{{"1.txt", "one.txt"}, {"Folder 2", "<dir>"}, {"two.txt", "two.txt"}}));
}

// Each target is another entry's current name, so no order of direct renames could work without
// replacing a file; the entries have to step aside to temporary names first.
TEST_F(BatchApply, SwapAndRotation) {
  files({"a", "b", "x", "y", "z"});
  const std::vector<BatchRenamePair> pairs = {{dir / "a", "b"}, {dir / "b", "a"}, {dir / "x", "y"},
                                              {dir / "y", "z"}, {dir / "z", "x"}};
  const auto result = apply_batch_rename(pairs);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(result.done.size(), 5u);
  // Read as name, then origin: after x to y, y to z and z to x, the name x holds what was z, y
  // what was x and z what was y.
  EXPECT_EQ(listing(),
            (Listing{{"a", "b"}, {"b", "a"}, {"x", "z"}, {"y", "x"}, {"z", "y"}}));
}

// Replacement and title case together turn party into Fête, while the four-byte emoji on both
// sides and the extension keep their bytes.
TEST_F(BatchApply, EmojiNamesKeepTheirBytes) {
  const std::string before = "\xF0\x9F\x98\x80 party \xF0\x9F\x8E\x89.txt";  // 😀 party 🎉.txt
  write_file(dir / before, "data");
  // Chosen through the engine, as the dialog would.
  BatchRenameState state;
  state.paths = {dir / before};
  state.find = "party";
  state.replace = "f\xC3\xAAte";  // fête
  state.case_mode = CaseMode::Title;
  compute_batch_rename(state);
  const auto pairs = batch_rename_changed_pairs(state);
  // Stops here when the count is wrong, since the next check reads pairs[0].
  ASSERT_EQ(pairs.size(), 1u);
  const std::string after = "\xF0\x9F\x98\x80 F\xC3\xAAte \xF0\x9F\x8E\x89.txt";
  EXPECT_EQ(pairs[0].second, after);
  EXPECT_TRUE(apply_batch_rename(pairs).errors.empty());
  EXPECT_EQ(listing(), (Listing{{after, "data"}}));
}

// Both the first temporary name for pair 0 and the numbered one after it are taken, so staging has
// to find yet another. The two bystanders keep their contents and no further temporary name stays
// behind.
TEST_F(BatchApply, TakenTemporaryNameIsNeverReplaced) {
  files({"a", ".quillmoor_tmp_0", ".quillmoor_tmp_0_1"});
  const std::vector<BatchRenamePair> pairs = {{dir / "a", "b"}};
  const auto result = apply_batch_rename(pairs);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(listing(), (Listing{{".quillmoor_tmp_0", ".quillmoor_tmp_0"},
                                {".quillmoor_tmp_0_1", ".quillmoor_tmp_0_1"},
                                {"b", "a"}}));
}

TEST_F(BatchApply, InvalidNamesRefuseTheirEntryOnly) {
  files({"a", "b", "c"});
  fs::create_directory(dir / "sub");
  // One good pair, then three refusals: a new name with a separator, the new name "..", and a
  // source path that itself ends in "..".
  const std::vector<BatchRenamePair> pairs = {
      {dir / "a", "fine"}, {dir / "b", "sub/b"}, {dir / "c", ".."}, {dir / "..", "x"}};
  const auto result = apply_batch_rename(pairs);
  ASSERT_EQ(result.errors.size(), 3u);
  EXPECT_EQ(result.errors[0].path, dir / "b");
  EXPECT_EQ(result.errors[1].path, dir / "c");
  EXPECT_EQ(result.errors[2].path, dir / "..");
  const std::vector<std::pair<fs::path, fs::path>> done = {{dir / "a", dir / "fine"}};
  EXPECT_EQ(result.done, done);
  EXPECT_EQ(listing(), (Listing{{"fine", "a"}, {"b", "b"}, {"c", "c"}, {"sub", "<dir>"}}));
  // The folder sub exists, so "sub/b" could have worked as a move; its staying empty shows that a
  // new name is not taken as a path.
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

// Removed between preview and apply: its staging fails, the others are renamed.
TEST_F(BatchApply, StagingFailureInTheMiddleKeepsTheOthersRenamed) {
  files({"a", "b", "c"});
  BatchRenameState state;
  state.paths = {dir / "a", dir / "b", dir / "c"};
  // Numbering changes all three names, so that none of the pairs is dropped as unchanged.
  state.numbering = true;
  state.number_after = false;
  compute_batch_rename(state);
  ASSERT_FALSE(batch_rename_has_conflict(state));
  const auto pairs = batch_rename_changed_pairs(state);
  ASSERT_EQ(pairs.size(), 3u);
  // Removed only once the pairs are computed, so b is still among them when the apply starts.
  fs::remove(dir / "b");

  const auto result = apply_batch_rename(pairs);
  // The new names are read from the pairs rather than spelt out, so the test does not depend on
  // the numbering format.
  const std::vector<std::pair<fs::path, fs::path>> done = {{dir / "a", dir / pairs[0].second},
                                                           {dir / "c", dir / pairs[2].second}};
  EXPECT_EQ(result.done, done);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].path, dir / "b");
  // The system's text for ENOENT, which is 2 on Linux.
  EXPECT_EQ(result.errors[0].text, "No such file or directory (os error 2)");
  EXPECT_EQ(listing(), (Listing{{pairs[0].second, "a"}, {pairs[2].second, "c"}}));

  // Language 1 gives the English texts and 0 the French title. The detail line joins path and
  // message with " : ".
  qmtest::ScopedAppLanguage language(1);
  EXPECT_EQ(batch_rename_error_title(), "Batch rename: errors occurred");
  EXPECT_EQ(batch_rename_error_detail(result), (dir / "b").native() + " : No such file or directory (os error 2)");
  app_language = 0;
  EXPECT_EQ(batch_rename_error_title(), "Renommage par lot : des erreurs sont survenues");
}

// A name taken after the preview: that entry gets its old name back, the swap
// around it is made, and the newcomer is untouched.
TEST_F(BatchApply, FinalPassFailureInTheMiddleKeepsTheOthersRenamed) {
  files({"a", "b", "c"});
  // The failing pair stands between the two halves of the swap, so the final pass has to go on
  // past it for b to become a.
  const std::vector<BatchRenamePair> pairs = {{dir / "a", "b"}, {dir / "c", "new"}, {dir / "b", "a"}};
  // Not part of any pair, so nothing moves it aside and c finds its target occupied in the final
  // pass.
  write_file(dir / "new", "someone else's");
  const auto result = apply_batch_rename(pairs);
  const std::vector<std::pair<fs::path, fs::path>> done = {{dir / "a", dir / "b"}, {dir / "b", dir / "a"}};
  EXPECT_EQ(result.done, done);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].path, dir / "c");
  EXPECT_EQ(result.errors[0].text, "File exists (os error 17)");
  // c is back under its own name with its content, and no temporary name remains.
  EXPECT_EQ(listing(), (Listing{{"a", "b"}, {"b", "a"}, {"c", "c"}, {"new", "someone else's"}}));
}

// Both files can be staged, but the final pass goes in pair order: a takes the name "same", then b
// finds it there and is put back under its old name.
TEST_F(BatchApply, DuplicateTargetsNeverOverwrite) {
  files({"a", "b"});
  const std::vector<BatchRenamePair> pairs = {{dir / "a", "same"}, {dir / "b", "same"}};
  const auto result = apply_batch_rename(pairs);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].path, dir / "b");
  EXPECT_EQ(result.errors[0].text, "File exists (os error 17)");
  const std::vector<std::pair<fs::path, fs::path>> done = {{dir / "a", dir / "same"}};
  EXPECT_EQ(result.done, done);
  EXPECT_EQ(listing(), (Listing{{"same", "a"}, {"b", "b"}}));
}

TEST_F(BatchApply, ReadOnlyFolderInTheMiddleKeepsTheOthersRenamed) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  fs::create_directory(dir / "ro");
  // Written while ro is still writable; the mode changes after this.
  files({"a", "ro/b", "c"});
  // Renaming alters the folder, not the file, so taking write permission from ro is enough to
  // block b, whatever the mode of b itself.
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  const std::vector<BatchRenamePair> pairs = {{dir / "a", "a2"}, {dir / "ro/b", "b2"}, {dir / "c", "c2"}};
  // No check comes between this call and the restored mode: a failing ASSERT would end the test
  // with ro still read-only, and its file could not be removed with the temporary folder.
  const auto result = apply_batch_rename(pairs);
  ::chmod((dir / "ro").c_str(), 0755);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].path, dir / "ro/b");
  EXPECT_EQ(result.done.size(), 2u);
  EXPECT_EQ(listing(), (Listing{{"a2", "a"}, {"c2", "c"}, {"ro", "<dir>"}}));
  EXPECT_EQ(listing(dir / "ro"), (Listing{{"b", "ro/b"}}));
}

// Errors of the first pass come first, in pair order, then those of the second.
TEST_F(BatchApply, ErrorsOfTheFirstPassComeFirstInPairOrder) {
  files({"a", "b", "c"});
  const std::vector<BatchRenamePair> pairs = {{dir / "a", "a2"}, {dir / "b", "b2"}, {dir / "c", "sub/c"}};
  // The two rules pick different passes. A target of a2 occurs only in the final pass, because
  // staging goes to a temporary name, while b as the source occurs when it leaves its own name in
  // the first.
  const RenameNoReplace flaky = [&](const fs::path& from, const fs::path& to) {
    if (to == dir / "a2") return EIO;     // the final pass fails at a
    if (from == dir / "b") return EACCES;  // b cannot leave its name
    return quillops::rename_no_replace(from, to).value();
  };
  const auto result = apply_batch_rename(pairs, flaky);
  ASSERT_EQ(result.errors.size(), 3u);
  // The first pair's error is listed last: a is staged without trouble and fails only in the final
  // pass, after b and c have been refused in the first.
  EXPECT_EQ(result.errors[0].path, dir / "b");
  EXPECT_EQ(result.errors[1].path, dir / "c");
  EXPECT_EQ(result.errors[2].path, dir / "a");
  // a was staged and then put back, so it counts as not renamed and leaves nothing to undo.
  EXPECT_TRUE(result.done.empty());
  EXPECT_EQ(listing(), (Listing{{"a", "a"}, {"b", "b"}, {"c", "c"}}));
}

// An entry that cannot get its old name back either says where it is.
TEST_F(BatchApply, PutBackThatFailsNamesTheTemporary) {
  files({"a", "b", "c"});
  const std::vector<BatchRenamePair> pairs = {{dir / "a", "a2"}, {dir / "b", "b2"}, {dir / "c", "c2"}};
  const RenameNoReplace flaky = [&](const fs::path& from, const fs::path& to) {
    if (to == dir / "c2") return EIO;     // the final pass fails at c
    // Only the put-back has c's old name as its target, so staging and the other two entries are
    // unaffected.
    if (to == dir / "c") return EACCES;   // and c cannot be put back
    return quillops::rename_no_replace(from, to).value();
  };
  qmtest::ScopedAppLanguage language(1);
  const auto result = apply_batch_rename(pairs, flaky);
  // Journaled where it was left, so that Undo brings it back.
  const std::vector<std::pair<fs::path, fs::path>> done = {
      {dir / "a", dir / "a2"}, {dir / "b", dir / "b2"}, {dir / "c", dir / ".quillmoor_tmp_2"}};
  // The temporary name carries the pair's index counted from 0: c is pair 2. Its done pair ends
  // there and not at c2.
  EXPECT_EQ(result.done, done);
  // The message keeps the text of the failure that came first, EIO from the final pass, and not
  // the EACCES of the put-back; the name it was left under follows.
  const std::vector<BatchRenameError> errors = {
      {dir / "c", "Input/output error (os error 5); left as \".quillmoor_tmp_2\""}};
  EXPECT_EQ(result.errors, errors);
  EXPECT_EQ(listing(), (Listing{{".quillmoor_tmp_2", "c"}, {"a2", "a"}, {"b2", "b"}}));
}

// A chain where one entry cannot leave its name: the entry that was to take
// that name finds its own taken by the next, is left under its temporary
// name and journaled there; Undo gives every name back.
TEST_F(BatchApply, AnEntryLeftUnderItsTemporaryNameIsUndone) {
  files({"a", "b", "c"});
  // Traced: c and a are staged as pairs 0 and 1, and b stays put. In the final pass c becomes a;
  // pair 1 then finds b occupied, and its old name a now held by c, so it remains
  // .quillmoor_tmp_1.
  const std::vector<BatchRenamePair> pairs = {{dir / "c", "a"}, {dir / "a", "b"}, {dir / "b", "x"}};
  // Fails only when b is the source, so renames towards b still reach the real call and fail
  // because the name is taken.
  const RenameNoReplace busy_b = [&](const fs::path& from, const fs::path& to) {
    if (from == dir / "b") return EBUSY;  // a mount point, say
    return quillops::rename_no_replace(from, to).value();
  };
  const auto result = apply_batch_rename(pairs, busy_b);
  const std::vector<std::pair<fs::path, fs::path>> done = {{dir / "c", dir / "a"},
                                                           {dir / "a", dir / ".quillmoor_tmp_1"}};
  EXPECT_EQ(result.done, done);
  ASSERT_EQ(result.errors.size(), 2u);
  // b is the last pair but its error is listed first, since it arises in the first pass and that
  // of a in the final one.
  EXPECT_EQ(result.errors[0].path, dir / "b");
  EXPECT_EQ(result.errors[1].path, dir / "a");
  EXPECT_EQ(listing(), (Listing{{".quillmoor_tmp_1", "a"}, {"a", "c"}, {"b", "b"}}));

  // The order of undoing matters here: the file now named a has to go back to c before the one
  // under .quillmoor_tmp_1 can have the name a again.
  ASSERT_TRUE(undo_journal_entry(journal_action::BatchRename{result.done}));
  EXPECT_EQ(listing(), (Listing{{"a", "a"}, {"b", "b"}, {"c", "c"}}));
}

}  // namespace
}  // namespace quillmoor

// Undo done at once (renames, batch renames, new files and folders), and the
// refusals of Ctrl+Z, against real folders.
#include <gtest/gtest.h>

#include <fstream>

#include "queue/queue_text.h"
#include "app_language.h"
#include "temp_dir.h"
#include "queue/undo.h"
#include "queue/journal_row.h"
#include "case_names.h"

using namespace quillmoor;
using qmtest::read_file;

namespace {

// Parent folders are created too, so writing nf/saved.txt also makes nf.
void put(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  qmtest::write_file(path, content);
}

// Quotes a path the way the undo messages do, between guillemets with inner spaces.
std::string q(const fs::path& p) { return "\u00ab " + p.string() + " \u00bb"; }

// Runs undo through the journal and queue, as the application does, with files in a temporary
// folder. The language is set to 1 because the expected texts are English.
class DirectUndo : public ::testing::Test {
 protected:
  qmtest::ScopedAppLanguage language_{1};

  UndoResult undo(uint64_t id) { return undo_entry(journal, queue, id, {}); }
  // The entries are built with id 0, which is replaced here by a fresh one from the journal. The
  // reference returned is to the stored entry, so a test can watch its undone flag change.
  JournalEntry& add(JournalEntry e) {
    e.id = take_journal_id(journal);
    journal.entries.push_back(std::move(e));
    return journal.entries.back();
  }

  qmtest::TempDir dir;
  Journal journal;
  OperationsQueue queue;
};

// A rename entry holds the old path first and the new one second, so the file is created under the
// new name and has to come back under the old one with its content intact.
TEST_F(DirectUndo, RenameGoesBackAndTheEntryIsUndone) {
  put(dir / "b.txt", "content");
  auto& e = add(journal_entry_rename(0, dir / "a.txt", dir / "b.txt"));
  auto r = undo(e.id);
  EXPECT_EQ(r.status, "Operation undone.");
  EXPECT_TRUE(r.reload_tabs);
  EXPECT_TRUE(e.undone);
  EXPECT_EQ(read_file(dir / "a.txt"), "content");
  EXPECT_FALSE(fs::exists(dir / "b.txt"));
}

// Undo must not overwrite a file that has taken the old name since. A refusal leaves both files
// and the entry unchanged, so the same entry can be undone once the obstacle is gone.
TEST_F(DirectUndo, RenameRefusedWhenTheOldNameIsTakenAndThenRetried) {
  put(dir / "b.txt", "mine");
  put(dir / "a.txt", "newer");
  auto& e = add(journal_entry_rename(0, dir / "a.txt", dir / "b.txt"));
  auto r = undo(e.id);
  const std::string reason = q(dir / "a.txt") + " already exists: undo refused to avoid overwriting it";
  EXPECT_EQ(r.status, "Cannot undo: " + reason);
  EXPECT_FALSE(r.reload_tabs);
  EXPECT_FALSE(e.undone);
  // The status line says why; the row shows no line of its own for it.
  EXPECT_FALSE(e.undo_error);
  EXPECT_FALSE(journal_row_view(e, next_undo_entry(journal), MonoClock::now()).error);
  EXPECT_EQ(read_file(dir / "a.txt"), "newer");
  EXPECT_EQ(read_file(dir / "b.txt"), "mine");

  // Freeing the old name is all the retry needs.
  fs::remove(dir / "a.txt");
  EXPECT_EQ(undo(e.id).status, "Operation undone.");
  EXPECT_FALSE(e.undo_error);
}

// Every step is a function of the folder, because the table is built before a test has its
// temporary folder and the paths are not known until then.
struct DirectCase {
  const char* name;
  std::function<void(const fs::path&)> prepare;
  std::function<JournalAction(const fs::path&)> action;
  // The exact error text expected, without the "Cannot undo" lead that the status line adds.
  std::function<std::string(const fs::path&)> failure;  // empty text: succeeds
  // Runs after success and failure alike, so a refusal is also shown to have left the files as
  // they were.
  std::function<void(const fs::path&)> check;
};

void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.name; }

// A separate fixture, since these cases call undo_journal_entry directly and need neither a
// journal nor a queue.
class DirectTable : public ::testing::TestWithParam<DirectCase> {
 protected:
  qmtest::ScopedAppLanguage language_{1};
  qmtest::TempDir dir;
};

TEST_P(DirectTable, Outcome) {
  const auto& c = GetParam();
  const fs::path d = dir.path();
  c.prepare(d);
  auto result = undo_journal_entry(c.action(d));
  const std::string failure = c.failure(d);
  if (failure.empty()) {
    // The streamed part is evaluated only when the check fails, so error() is not called on a
    // result that holds a value.
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    // Stops the test if undo succeeded by surprise, because the next line may read error() only
    // when there is one.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), failure);
  }
  c.check(d);
}

using journal_action::BatchRename;
using journal_action::NewFile;
using journal_action::NewFolder;
using journal_action::Rename;
// Fills the failure column of cases that must succeed, since Outcome reads an empty text as
// success.
auto none = [](const fs::path&) { return std::string(); };

// New items are undone only while they are still what was created: an empty folder or an empty
// file. Anything added, written or put in their place makes undo refuse and keep it. Batch pairs
// are old path then new path, and a batch is refused as a whole, so when b2 is gone b1 keeps its
// new name. Copy and move change nothing here and only return their message, as a move is undone
// through the queue.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DirectTable,
    ::testing::Values(
        DirectCase{"rename_target_gone", [](auto&) {},
                   [](auto& d) { return JournalAction{Rename{d / "a", d / "b"}}; },
                   [](auto& d) { return q(d / "b") + " no longer exists: undo not possible"; },
                   [](auto& d) { EXPECT_FALSE(fs::exists(d / "a")); }},
        DirectCase{"new_folder_empty_removed", [](auto& d) { fs::create_directory(d / "nf"); },
                   [](auto& d) { return JournalAction{NewFolder{d / "nf"}}; }, none,
                   [](auto& d) { EXPECT_FALSE(fs::exists(d / "nf")); }},
        DirectCase{"new_folder_with_content_stays", [](auto& d) { put(d / "nf/saved.txt", "x"); },
                   [](auto& d) { return JournalAction{NewFolder{d / "nf"}}; },
                   [](auto& d) { return q(d / "nf") + " is no longer empty (items were added since): undo refused"; },
                   [](auto& d) { EXPECT_EQ(read_file(d / "nf/saved.txt"), "x"); }},
        DirectCase{"new_folder_now_a_file", [](auto& d) { put(d / "nf", "x"); },
                   [](auto& d) { return JournalAction{NewFolder{d / "nf"}}; },
                   [](auto& d) { return q(d / "nf") + " is no longer a folder: undo refused"; },
                   [](auto& d) { EXPECT_TRUE(fs::is_regular_file(d / "nf")); }},
        DirectCase{"new_folder_now_a_link_to_a_folder",
                   [](auto& d) {
                     // The link leads to an empty folder, so a check that followed it would see a
                     // removable folder. The link itself has to be examined.
                     fs::create_directory(d / "real");
                     fs::create_directory_symlink(d / "real", d / "nf");
                   },
                   [](auto& d) { return JournalAction{NewFolder{d / "nf"}}; },
                   [](auto& d) { return q(d / "nf") + " is no longer a folder: undo refused"; },
                   [](auto& d) { EXPECT_TRUE(fs::is_symlink(d / "nf")); }},
        DirectCase{"new_folder_gone", [](auto&) {}, [](auto& d) { return JournalAction{NewFolder{d / "nf"}}; },
                   [](auto& d) { return q(d / "nf") + " no longer exists: undo not possible"; }, [](auto&) {}},
        DirectCase{"new_file_empty_deleted", [](auto& d) { put(d / "n.txt", ""); },
                   [](auto& d) { return JournalAction{NewFile{d / "n.txt"}}; }, none,
                   [](auto& d) { EXPECT_FALSE(fs::exists(d / "n.txt")); }},
        DirectCase{"new_file_written_to_stays", [](auto& d) { put(d / "n.txt", "work"); },
                   [](auto& d) { return JournalAction{NewFile{d / "n.txt"}}; },
                   [](auto& d) { return q(d / "n.txt") + " was modified since it was created: undo refused"; },
                   [](auto& d) { EXPECT_EQ(read_file(d / "n.txt"), "work"); }},
        DirectCase{"batch_swap",
                   [](auto& d) {
                     // The batch renamed x to y and y to x, so each file now sits under the
                     // other's name. Moving either one straight back would overwrite the other,
                     // which is why undo has to go through temporary names.
                     put(d / "x", "was y");
                     put(d / "y", "was x");
                   },
                   [](auto& d) { return JournalAction{BatchRename{{{d / "x", d / "y"}, {d / "y", d / "x"}}}}; }, none,
                   [](auto& d) {
                     EXPECT_EQ(read_file(d / "x"), "was x");
                     EXPECT_EQ(read_file(d / "y"), "was y");
                     // Exactly two entries means no temporary name was left behind.
                     EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 2);
                   }},
        DirectCase{"batch_chain",
                   [](auto& d) {
                     // a became b and b became c. Returning c to b first would overwrite the file
                     // that still has to go back to a.
                     put(d / "b", "was a");
                     put(d / "c", "was b");
                   },
                   [](auto& d) { return JournalAction{BatchRename{{{d / "a", d / "b"}, {d / "b", d / "c"}}}}; }, none,
                   [](auto& d) {
                     EXPECT_EQ(read_file(d / "a"), "was a");
                     EXPECT_EQ(read_file(d / "b"), "was b");
                     EXPECT_FALSE(fs::exists(d / "c"));
                   }},
        DirectCase{"batch_temporary_name_taken_is_left_alone",
                   [](auto& d) {
                     // Takes the first temporary name undo would choose, so it has to pick another
                     // one instead of overwriting this file.
                     put(d / ".quillmoor_undo_tmp_0", "left by an earlier undo");
                     put(d / "new", "mine");
                   },
                   [](auto& d) { return JournalAction{BatchRename{{{d / "old", d / "new"}}}}; }, none,
                   [](auto& d) {
                     EXPECT_EQ(read_file(d / "old"), "mine");
                     EXPECT_EQ(read_file(d / ".quillmoor_undo_tmp_0"), "left by an earlier undo");
                   }},
        DirectCase{"batch_old_name_taken_changes_nothing",
                   [](auto& d) {
                     // Only the second pair is blocked, by a2. The first could go back, but all
                     // pairs must be checked before any file moves, otherwise the batch would end
                     // half undone.
                     put(d / "b1", "1");
                     put(d / "b2", "2");
                     put(d / "a2", "someone else");
                   },
                   [](auto& d) { return JournalAction{BatchRename{{{d / "a1", d / "b1"}, {d / "a2", d / "b2"}}}}; },
                   [](auto& d) { return q(d / "a2") + " already exists: undo refused"; },
                   [](auto& d) {
                     EXPECT_TRUE(fs::exists(d / "b1"));
                     // Shows that the first pair was not moved before the second was found to be
                     // blocked.
                     EXPECT_FALSE(fs::exists(d / "a1"));
                     EXPECT_EQ(read_file(d / "a2"), "someone else");
                   }},
        DirectCase{"batch_item_gone", [](auto& d) { put(d / "b1", "1"); },
                   [](auto& d) { return JournalAction{BatchRename{{{d / "a1", d / "b1"}, {d / "a2", d / "b2"}}}}; },
                   [](auto& d) { return q(d / "b2") + " no longer exists: undo not possible"; },
                   [](auto& d) { EXPECT_TRUE(fs::exists(d / "b1")); }},
        DirectCase{"copy_cannot", [](auto&) {}, [](auto&) { return JournalAction{journal_action::Copy{}}; },
                   [](auto&) { return std::string("this operation cannot be undone"); }, [](auto&) {}},
        DirectCase{"move_is_queued", [](auto&) {}, [](auto&) { return JournalAction{journal_action::Move{}}; },
                   [](auto&) { return std::string("asynchronous undo, see the operation queue"); }, [](auto&) {}}),
    qmtest::case_names([](const DirectCase& c) { return c.name; }));

// Ctrl+Z looks at the newest entry that is not yet undone and stops there. Falling back to the
// older rename would silently undo something other than the last action, so the user gets the
// reason instead.
TEST_F(DirectUndo, CtrlZTakesTheNewestEntryEvenWhenItCannotBeUndone) {
  put(dir / "b", "x");
  add(journal_entry_rename(0, dir / "a", dir / "b"));
  add(journal_entry_copy(0, {dir / "s"}, dir / "d", 1));
  auto r = undo_most_recent(journal, queue, {});
  EXPECT_EQ(r.status, "Cannot undo: nothing to undo.");
  // Entry 0 is the rename, which could have been undone but must stay untouched.
  EXPECT_FALSE(journal.entries[0].undone);
  EXPECT_TRUE(fs::exists(dir / "b"));

  // Each entry added becomes the newest, so the next Ctrl+Z reports on this one and no longer on
  // the copy.
  add(journal_entry_delete(0, {dir / "p"}, true, 1, true, {}));
  EXPECT_EQ(undo_most_recent(journal, queue, {}).status, "Cannot undo: irreversible.");
  // With the language at 0 the same refusal comes out in French, which shows that the text is
  // chosen when undo is asked for.
  app_language = 0;
  add(journal_entry_move(0, {dir / "m"}, dir / "d", {{dir / "m", dir / "d/m"}}, {}, 0, false));
  EXPECT_EQ(undo_most_recent(journal, queue, {}).status, "Annulation impossible : des erreurs sont survenues.");
}

// Three cases are kept apart. Ctrl+Z with nothing left to undo says so, while an unknown id and an
// entry already undone return no status at all, so a late click on a row shows no message.
TEST_F(DirectUndo, NothingToUndoAndUnknownOrUndoneIdsSetNoStatus) {
  EXPECT_EQ(undo_most_recent(journal, queue, {}).status, "Nothing to undo.");
  // The file is empty because undoing a new file refuses once it has content.
  put(dir / "n", "");
  auto& e = add(journal_entry_new_file(0, dir / "n"));
  EXPECT_EQ(undo(999).status, std::nullopt);
  EXPECT_EQ(undo_most_recent(journal, queue, {}).status, "Operation undone.");
  EXPECT_EQ(undo(e.id).status, std::nullopt);
  // The journal still holds the entry, but undone entries are passed over, so the answer is the
  // same as for an empty journal.
  EXPECT_EQ(undo_most_recent(journal, queue, {}).status, "Nothing to undo.");
}

}  // namespace

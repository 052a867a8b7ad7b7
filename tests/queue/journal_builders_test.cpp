/*
 * Checks how finished file operations become journal entries, and how those entries are then
 * worded, dated and shown as rows. A table runs the entry builders on fixed inputs and compares
 * texts, undo state and stored action; separate tests follow finished jobs into numbered entries
 * and take the folder detail, the relative age and the row controls by themselves. Texts are
 * chosen from the global app_language at the moment they are made, so a test that compares wording
 * sets that global through a scoped guard first.
 */
#include <gtest/gtest.h>

#include "queue/journal.h"
#include "queue/journal_row.h"
#include "queue/queue_text.h"
#include "case_names.h"

using namespace quillmoor;

namespace {

// Sets the global language for one scope and puts the former value back on exit, also when a
// failed ASSERT returns early.
class Lang {
 public:
  explicit Lang(uint8_t value) : saved_(app_language.load()) { app_language = value; }
  ~Lang() { app_language = saved_; }

 private:
  uint8_t saved_;
};

constexpr uint8_t kEn = 1, kFr = 0;

quillops::RecycleBinEntry bin(const char* path) { return {path, "id", "n", "/a", 1}; }

// One row of the table. build is a callable and not a ready entry because the table is set up
// before the test body chooses the language, which decides the entry's texts.
struct BuilderCase {
  const char* name;
  uint8_t lang;
  std::function<JournalEntry()> build;
  std::string description;
  std::string detail;
  UndoState state;
  // Position of the alternative in the action variant: 0 rename, 1 batch rename, 2 new folder, 3
  // new file, 4 move, 5 copy, 6 trash, 7 permanent delete. Reordering the variant means
  // renumbering the table.
  size_t action_index;
};

// gtest finds this by argument-dependent lookup and prints the case's name; without it, messages
// would dump the struct's raw bytes.
void PrintTo(const BuilderCase& c, std::ostream* os) { *os << c.name; }

class Builders : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(Builders, TextsStateAndAction) {
  const auto& c = GetParam();
  JournalEntry e;
  {
    // The guard ends with this block, before the comparisons, so the entry has to carry finished
    // texts and cannot translate them when they are read.
    Lang lang(c.lang);
    e = c.build();
  }
  EXPECT_EQ(e.id, 7u);
  EXPECT_FALSE(e.undone);
  EXPECT_EQ(e.description, c.description);
  EXPECT_EQ(e.detail, c.detail);
  EXPECT_EQ(e.undo_state, c.state);
  EXPECT_EQ(e.action.index(), c.action_index);
}

using P = std::vector<fs::path>;
const std::vector<std::pair<fs::path, fs::path>> kSeven = {
    {"/f/a1", "/f/b1"}, {"/f/a2", "/f/b2"}, {"/f/a3", "/f/b3"}, {"/f/a4", "/f/b4"}, {"/f/a5", "/f/b5"}};

// The title shows the count passed in, while the detail names the first source and counts the
// other ones: three sources with a count of 9 give "9 element(s)" and "(+2 more)". An empty bin
// list turns an otherwise clean trash into ErrorsOccurred, and a permanent delete is Irreversible
// even when handed a bin entry. A move with no moved files is NothingToUndo, unless a folder pair
// such as /s/e to /d/e makes it Undoable.
INSTANTIATE_TEST_SUITE_P(
    Table1, Builders,
    ::testing::Values(
        BuilderCase{"trash_en", kEn, [] { return journal_entry_delete(7, P{"/a/x", "/a/y/"}, false, 2, true, {bin("/a/x")}); },
                    "Recycle Bin \u00b7 2 element(s)", "/a", UndoState::Undoable, 6},
        BuilderCase{"trash_fr", kFr, [] { return journal_entry_delete(7, P{"/a/x"}, false, 1, true, {bin("/a/x")}); },
                    "Corbeille \u00b7 1 element(s)", "/a", UndoState::Undoable, 6},
        BuilderCase{"trash_with_errors", kEn, [] { return journal_entry_delete(7, P{"/a/x"}, false, 1, false, {bin("/a/x")}); },
                    "Recycle Bin \u00b7 1 element(s)", "/a", UndoState::ErrorsOccurred, 6},
        BuilderCase{"trash_bin_matched_nothing", kEn, [] { return journal_entry_delete(7, P{"/a/x"}, false, 1, true, {}); },
                    "Recycle Bin \u00b7 1 element(s)", "/a", UndoState::ErrorsOccurred, 6},
        BuilderCase{"permanent_en", kEn, [] { return journal_entry_delete(7, P{"/a/x", "/b/y"}, true, 2, true, {bin("/a/x")}); },
                    "Permanent deletion \u00b7 2 element(s)", "multiple folders", UndoState::Irreversible, 7},
        BuilderCase{"permanent_fr", kFr, [] { return journal_entry_delete(7, P{"/a/x", "/b/y"}, true, 2, true, {}); },
                    "Suppression definitive \u00b7 2 element(s)", "plusieurs dossiers", UndoState::Irreversible, 7},
        BuilderCase{"copy_en", kEn, [] { return journal_entry_copy(7, P{"/s/a", "/s/b", "/s/c"}, "/d", 9); },
                    "Copy \u00b7 9 element(s)", "/s/a \u2192 /d (+2 more)", UndoState::NothingToUndo, 5},
        BuilderCase{"copy_fr_one", kFr, [] { return journal_entry_copy(7, P{"/s/a"}, "/d", 1); },
                    "Copier \u00b7 1 element(s)", "/s/a \u2192 /d", UndoState::NothingToUndo, 5},
        BuilderCase{"move_clean", kEn,
                    [] { return journal_entry_move(7, P{"/s/a", "/s/b"}, "/d", {{"/s/a", "/d/a"}}, {}, 1, true); },
                    "Move \u00b7 1 element(s)", "/s/a \u2192 /d (+1 more)", UndoState::Undoable, 4},
        BuilderCase{"move_with_errors_fr", kFr,
                    [] { return journal_entry_move(7, P{"/s/a", "/s/b"}, "/d", {{"/s/a", "/d/a"}}, {}, 1, false); },
                    "Deplacer \u00b7 1 element(s)", "/s/a \u2192 /d (+1 autres)", UndoState::ErrorsOccurred, 4},
        BuilderCase{"move_of_nothing", kEn, [] { return journal_entry_move(7, P{"/s/a"}, "/d", {}, {}, 0, true); },
                    "Move \u00b7 0 element(s)", "/s/a \u2192 /d", UndoState::NothingToUndo, 4},
        BuilderCase{"move_of_empty_folder", kEn,
                    [] { return journal_entry_move(7, P{"/s/e"}, "/d", {}, {{"/s/e", "/d/e"}}, 0, true); },
                    "Move \u00b7 0 element(s)", "/s/e \u2192 /d", UndoState::Undoable, 4},
        BuilderCase{"rename_en", kEn, [] { return journal_entry_rename(7, "/f/a.txt", "/f/b.txt"); }, "Rename",
                    "a.txt \u2192 b.txt", UndoState::Undoable, 0},
        BuilderCase{"rename_fr_lossy", kFr, [] { return journal_entry_rename(7, "/f/a\xff", "/f/b"); }, "Renommage",
                    "a\uFFFD \u2192 b", UndoState::Undoable, 0},
        BuilderCase{"batch_one", kEn, [] { return journal_entry_batch_rename(7, {{"/f/a", "/f/b"}}); },
                    "Batch rename \u00b7 1 file(s)", "a \u2192 b", UndoState::Undoable, 1},
        BuilderCase{"batch_two", kEn, [] { return journal_entry_batch_rename(7, {{"/f/a", "/f/b"}, {"/f/c", "/f/d"}}); },
                    "Batch rename \u00b7 2 file(s)", "a \u2192 b (+1 more)", UndoState::Undoable, 1},
        BuilderCase{"batch_none", kEn, [] { return journal_entry_batch_rename(7, {}); },
                    "Batch rename \u00b7 0 file(s)", "", UndoState::Undoable, 1},
        BuilderCase{"copy_two", kEn, [] { return journal_entry_copy(7, P{"/s/a", "/s/b"}, "/d", 2); },
                    "Copy \u00b7 2 element(s)", "/s/a \u2192 /d (+1 more)", UndoState::NothingToUndo, 5},
        BuilderCase{"copy_none", kEn, [] { return journal_entry_copy(7, P{}, "/d", 0); },
                    "Copy \u00b7 0 element(s)", "", UndoState::NothingToUndo, 5},
        BuilderCase{"batch_five_of_seven_en", kEn, [] { return journal_entry_batch_rename(7, kSeven); },
                    "Batch rename \u00b7 5 file(s)", "a1 \u2192 b1 (+4 more)", UndoState::Undoable, 1},
        BuilderCase{"batch_fr", kFr, [] { return journal_entry_batch_rename(7, kSeven); },
                    "Renommage par lot \u00b7 5 fichier(s)", "a1 \u2192 b1 (+4 autres)", UndoState::Undoable, 1},
        BuilderCase{"new_file", kEn, [] { return journal_entry_new_file(7, "/f/new.txt"); }, "New file", "/f/new.txt",
                    UndoState::Undoable, 3},
        BuilderCase{"new_folder_fr", kFr, [] { return journal_entry_new_folder(7, "/f/Nouveau dossier"); },
                    "Nouveau dossier", "/f/Nouveau dossier", UndoState::Undoable, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Builders, PermanentDeletionDiscardsBinEntriesAndMoveKeepsItsData) {
  auto permanent = journal_entry_delete(1, {"/a/x"}, true, 1, true, {bin("/a/x")});
  EXPECT_EQ(permanent.action, JournalAction{journal_action::PermanentDelete{}});
  // The last argument, false, reports errors; the sources, the destination and the pair that did
  // move are kept all the same.
  auto move = journal_entry_move(2, {"/s/a"}, "/d", {{"/s/a", "/d/a"}}, {}, 1, false);
  const auto& data = std::get<journal_action::Move>(move.action);
  EXPECT_EQ(data.sources, std::vector<fs::path>{"/s/a"});
  EXPECT_EQ(data.destination, fs::path("/d"));
  EXPECT_EQ(data.moved, (std::vector<MovedItem>{{"/s/a", "/d/a"}}));
}

TEST(Builders, TextsKeepTheLanguageOfTheirMoment) {
  JournalEntry e;
  {
    Lang fr(kFr);
    e = journal_entry_new_folder(1, "/x");
  }
  Lang en(kEn);
  // Stored at build time, so still French, whereas the age below is worded when asked for and
  // follows the current language. 75 s holds one whole minute; the rest is dropped.
  EXPECT_EQ(e.description, "Nouveau dossier");
  EXPECT_EQ(relative_age_text(journal_entry_age_seconds(e, e.created + std::chrono::seconds(75))), "1 min ago");
  // A time before the entry's creation, as after the clock is set back, gives 0 and not a wrapped
  // unsigned number.
  EXPECT_EQ(journal_entry_age_seconds(e, e.created - std::chrono::seconds(5)), 0u);
}

TEST(Builders, FinishedJobsBecomeEntriesWithConsecutiveIds) {
  Journal journal;
  // Ids are handed out from this counter in job order: 4 and 5 here, leaving 6 for the next entry.
  journal.next_journal_id = 4;
  std::vector<FinishedJob> jobs;
  jobs.push_back({seed::Delete{false, {"/a/x"}}, 1, true, {bin("/a/x")}});
  // Nothing done and nothing moved, yet the job still gets an entry and uses up an id.
  jobs.push_back({seed::Move({"/s/a"}, "/d"), 0, true, {}});
  record_finished_jobs(journal, std::move(jobs));
  ASSERT_EQ(journal.entries.size(), 2u);
  EXPECT_EQ(journal.entries[0].id, 4u);
  EXPECT_EQ(std::get<journal_action::Trash>(journal.entries[0].action).entries.size(), 1u);
  EXPECT_EQ(journal.entries[1].id, 5u);
  EXPECT_EQ(journal.next_journal_id, 6u);
}

struct FolderCase {
  std::vector<fs::path> paths;
  const char* detail;
};

class DetailFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DetailFolder, Text) {
  Lang en(kEn);
  EXPECT_EQ(journal_detail_folder(GetParam().paths), GetParam().detail);
}

// Paths without a parent, "/" and the relative "x", are passed over: {"x", "/c/d"} gives "/c", and
// {"/"} alone gives an empty text. A trailing or doubled slash does not make a different folder,
// but letter case does, so /a and /A count as multiple folders. Details repeat and contain
// slashes, which gtest refuses in test names, hence case_names.
INSTANTIATE_TEST_SUITE_P(
    Paths, DetailFolder,
    ::testing::Values(FolderCase{{"/a/x", "/a/y/"}, "/a"}, FolderCase{{"/a/x", "/b/y"}, "multiple folders"},
                      FolderCase{{"/"}, ""}, FolderCase{{}, ""}, FolderCase{{"/", "/a//x", "/a/y"}, "/a"},
                      FolderCase{{"/a/x", "/A/y"}, "multiple folders"}, FolderCase{{"/x"}, "/"},
                      FolderCase{{"x", "/c/d"}, "/c"}),
    qmtest::case_names([](const FolderCase& c) { return c.detail; }));

struct AgeCase {
  uint64_t seconds;
  const char* en;
  const char* fr;
};

class Age : public ::testing::TestWithParam<AgeCase> {};

TEST_P(Age, BothLanguages) {
  {
    Lang en(kEn);
    EXPECT_EQ(relative_age_text(GetParam().seconds), GetParam().en);
  }
  Lang fr(kFr);
  EXPECT_EQ(relative_age_text(GetParam().seconds), GetParam().fr);
}

// Values on both sides of each change of unit. Division drops the remainder, so 3599 s is 59 min
// and 86399 s is 23 h. Days are the largest unit tested: 864000 s stays 10 d.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, Age,
    ::testing::Values(AgeCase{0, "0 s ago", "il y a 0 s"}, AgeCase{59, "59 s ago", "il y a 59 s"},
                      AgeCase{60, "1 min ago", "il y a 1 min"}, AgeCase{75, "1 min ago", "il y a 1 min"},
                      AgeCase{3599, "59 min ago", "il y a 59 min"}, AgeCase{3600, "1 h ago", "il y a 1 h"},
                      AgeCase{86399, "23 h ago", "il y a 23 h"}, AgeCase{86400, "1 d ago", "il y a 1 j"},
                      AgeCase{864000, "10 d ago", "il y a 10 j"}),
    qmtest::case_names([](const AgeCase& c) { return c.en; }));

// The journal panel's rows, decided without drawing.
TEST(JournalRows, ControlsFollowTheEntryAndOnlyTheNextUndoableRowIsHighlighted) {
  Lang en(kEn);
  Journal j;
  j.entries.push_back(journal_entry_rename(1, "/f/a", "/f/b"));
  j.entries.push_back(journal_entry_delete(2, {"/f/x"}, false, 1, true, {bin("/f/x")}));
  j.entries.push_back(journal_entry_copy(3, {"/f/c"}, "/g", 1));
  const auto now = j.entries.back().created;
  EXPECT_EQ(next_undo_entry(j), 3u);  // a copy: nothing highlighted
  // The copy is next by id but has nothing to undo, so it gets a badge and no highlight. It still
  // holds the turn: the undoable trash entry before it only gets the secondary button.
  auto copy = journal_row_view(j.entries[2], next_undo_entry(j), now);
  EXPECT_EQ(copy.control, JournalRowControl::NothingToUndoBadge);
  EXPECT_FALSE(copy.highlighted);
  auto trash = journal_row_view(j.entries[1], next_undo_entry(j), now);
  EXPECT_EQ(trash.control, JournalRowControl::SecondaryButton);
  EXPECT_EQ(trash.control_text, "Restore");
  EXPECT_EQ(trash.icon, "trash-2");

  j.entries[2].undone = true;
  EXPECT_EQ(next_undo_entry(j), 2u);
  trash = journal_row_view(j.entries[1], next_undo_entry(j), now);
  EXPECT_TRUE(trash.highlighted);
  EXPECT_EQ(trash.control, JournalRowControl::AccentButton);
  auto copy_done = journal_row_view(j.entries[2], next_undo_entry(j), now);
  EXPECT_EQ(copy_done.control, JournalRowControl::UndoneBadge);
  EXPECT_TRUE(copy_done.icon_muted);

  // An entry whose undo is under way is passed over like an undone one, so the next id drops from
  // 2 to 1. The number only has to be set; no operation 12 exists here.
  j.entries[1].undo_operation = 12;  // its restore job is queued
  EXPECT_EQ(next_undo_entry(j), 1u);
  trash = journal_row_view(j.entries[1], next_undo_entry(j), now);
  EXPECT_EQ(trash.control, JournalRowControl::UndoingBadge);
  EXPECT_EQ(trash.control_text, "undoing");

  // A failed undo does not cost the entry its turn: the row shows the error and keeps the accent
  // button.
  j.entries[0].undo_error = "\u00ab /f/a \u00bb already exists";
  auto rename = journal_row_view(j.entries[0], next_undo_entry(j), now);
  EXPECT_EQ(rename.control, JournalRowControl::AccentButton);
  EXPECT_EQ(rename.control_text, "Undo");
  EXPECT_EQ(rename.error, j.entries[0].undo_error);
}

// The second row adds 56. At that rate six rows would need 96 + 5 * 56 = 376, but the panel must
// stop short of that, at 308.
TEST(JournalRows, PanelHeight) {
  EXPECT_EQ(journal_panel_height(1), 96.0f);
  EXPECT_EQ(journal_panel_height(2), 152.0f);
  EXPECT_EQ(journal_panel_height(6), 308.0f);
}

}  // namespace

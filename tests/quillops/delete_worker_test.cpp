// The delete and restore operations end to end: messages, answers and what
// is left on disk and in the trash.
#include <functional>

#include <gtest/gtest.h>

#include "quillops/delete.h"
#include "library_language.h"
#include "quillops/trash.h"
#include "temp_dir.h"
#include "trash_test_util.h"
#include "case_names.h"
#include "wait.h"

using namespace quillops;
using qmtest::read_file;
using qmtest::write_file;
using trashtest::answer;
using A = TrashFailedAnswer;
using Lines = std::vector<std::string>;

namespace {

// Fixture giving every test its own home with a work folder in it. run() drives one operation to
// its end and keeps the raw messages in last_, so a test can compare the text summary first and
// then take the structured entries of that same run through trashed_entries().
class DeleteOperations : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.root() / "work");
    // canonical() needs the folder to exist, hence the order. Trash records are later compared
    // with work_ as whole paths and as a text prefix, so a symlink in the home path must be
    // resolved here.
    work_ = fs::canonical(home_.root() / "work");
  }
  // Takes over the handle and answers the questions from replies: the first inner list goes out at
  // the first question, the second at the next. All controls of one list are sent for that single
  // question, in order.
  Lines run(OperationHandle h, std::vector<std::vector<OpControl>> replies = {}) {
    last_ = trashtest::run_operation(std::move(h), std::move(replies));
    return trashtest::summarize(last_, work_);
  }
  // Looks at the entry itself, so a symlink whose target is gone still counts as present.
  bool exists(const std::string& rel) const { return fs::exists(fs::symlink_status(work_ / rel)); }
  // Counts by original path, not by name in the trash: two files trashed one after the other from
  // the same place give 2.
  size_t in_trash(const std::string& rel) const { return trashtest::trash_entries_for(work_ / rel).size(); }
  // Copies the entries out of the Trashed message of the latest run. The result is empty when
  // there was no such message, as after a cancel or a permanent deletion, so callers check the
  // size before they index it.
  std::vector<RecycleBinEntry> trashed_entries() const {
    for (const auto& m : last_)
      if (auto* t = std::get_if<progress::Trashed>(&m)) return t->entries;
    return {};
  }

  qmtest::IsolatedHome home_;
  fs::path work_;
  // Replaced by each run(), so entries needed for a restore are fetched before the restore itself
  // is run.
  std::vector<OpProgress> last_;
};

// One row of the delete table. The names in left and in_trash are only looked up for items that
// are also in paths; a name that is missing from paths is not checked at all.
struct DeleteCase {
  const char* name;
  // May be null when the row needs nothing on disk.
  std::function<void(const fs::path& work)> setup;
  std::vector<std::string> paths;  // relative to the work folder
  bool permanent = false;
  std::vector<std::vector<OpControl>> replies;
  Lines expected;
  std::vector<std::string> left;      // still at their place afterwards
  std::vector<std::string> in_trash;  // in the trash afterwards
  bool read_only = false;             // file modes must apply (root included)
};
// Found by GoogleTest through the argument's type, so a failing row is reported by name and not as
// a dump of bytes.
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

// Each file holds its own relative name as content, and missing parent folders are made on the
// way.
void files(const fs::path& work, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    fs::create_directories((work / n).parent_path());
    write_file(work / n, n);
  }
}

// Taking an entry out of a folder needs write permission on the folder, not on the file. With 0555
// on ro, both the move to the trash and the direct deletion of ro/f are refused.
void read_only_parent(const fs::path& work) {
  files(work, {"ro/f"});
  fs::permissions(work / "ro", fs::perms(0555));
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the one DeleteOperations already has.
class DeleteTable : public DeleteOperations, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTable, Case) {
  const DeleteCase& c = GetParam();
  if (c.setup) c.setup(work_);
  std::vector<fs::path> paths;
  for (const auto& p : c.paths) paths.push_back(work_ / p);
  // Empty for ordinary rows. Being optional, it can also be ended before the test is over.
  std::optional<trashtest::PermissionsApply> perms;
  if (c.read_only) {
    // emplace() returns the new guard, so it is made and checked in one step. If modes cannot be
    // made to apply, the row stops here, before anything is deleted.
    ASSERT_TRUE(perms.emplace().ok());
  }
  EXPECT_EQ(run(start_delete_operation(paths, c.permanent), c.replies), c.expected);
  // The guard is only wanted while the worker runs; the checks below are made without it.
  perms.reset();
  // Both places are checked for each item, including where it must not be. In
  // answer_2_skips_and_asks_again, m1 is in neither list, so it must be absent from disk and have
  // 0 trash entries, while a.txt must be gone from disk and have exactly 1.
  for (const auto& p : c.paths) {
    bool should_stay = std::find(c.left.begin(), c.left.end(), p) != c.left.end();
    bool should_be_in_trash = std::find(c.in_trash.begin(), c.in_trash.end(), p) != c.in_trash.end();
    EXPECT_EQ(exists(p), should_stay) << p;
    EXPECT_EQ(in_trash(p), should_be_in_trash ? 1u : 0u) << p;
  }
}

const auto kFile = [](const fs::path& w) { files(w, {"a.txt"}); };
const auto kTwo = [](const fs::path& w) { files(w, {"a", "b"}); };

// In the expected lines, Progress carries items done so far and the total, and Finished carries
// items done and errors. A skipped item counts in neither: with m1 and m2 skipped out of three,
// the end is "Finished 1 0". A failed item does not advance the count, so after "missing" fails,
// a.txt is still 1/2. Trashed comes once, after the last item, and names only what went to the
// trash; it is absent when nothing did or when the run was cancelled.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteTable,
    testing::Values(
        DeleteCase{"file", kFile, {"a.txt"}, false, {},
                   {"Started 1", "Progress a.txt 1/1", "Trashed a.txt", "Finished 1 0"}, {}, {"a.txt"}},
        DeleteCase{"folder_tree",
                   [](const fs::path& w) { files(w, {"tree/sub/f", "tree/g"}); },
                   {"tree"}, false, {},
                   {"Started 1", "Progress tree 1/1", "Trashed tree", "Finished 1 0"}, {}, {"tree"}},
        DeleteCase{"spaces_and_non_ascii",
                   [](const fs::path& w) { files(w, {"dossier été/mon fichier ✓ 😀.txt"}); },
                   {"dossier été/mon fichier ✓ 😀.txt", "dossier été"}, false, {},
                   {"Started 2", "Progress dossier été/mon fichier ✓ 😀.txt 1/2", "Progress dossier été 2/2",
                    "Trashed dossier été/mon fichier ✓ 😀.txt dossier été", "Finished 2 0"},
                   {}, {"dossier été/mon fichier ✓ 😀.txt", "dossier été"}},
        DeleteCase{"read_only_parent_then_delete_permanently", read_only_parent, {"ro/f"}, false,
                   {{answer(A::DeletePermanently)}},
                   {"Started 1", "TrashFailed ro/f: Permission denied", "ItemError ro/f: Permission denied",
                    "Finished 0 1"},
                   {"ro/f"}, {}, true},
        DeleteCase{"read_only_parent_then_skip", read_only_parent, {"ro/f"}, false, {{answer(A::Skip)}},
                   {"Started 1", "TrashFailed ro/f: Permission denied", "Finished 0 0"}, {"ro/f"}, {}, true},
        DeleteCase{"refused_trash_then_delete_permanently",
                   [](const fs::path& w) {
                     files(w, {"a"});
                     // A plain file where the trash folder belongs makes every move to the trash
                     // fail with "Not a directory". The work folder stays writable, so the
                     // permanent deletion that is answered then succeeds.
                     write_file(w.parent_path() / "data" / "Trash", "in the way");
                   },
                   {"a"}, false, {{answer(A::DeletePermanently)}},
                   {"Started 1", "TrashFailed a: data/Trash: Not a directory", "Progress a 1/1", "Finished 1 0"},
                   {}, {}},
        DeleteCase{"answer_0_asks_the_trash_again_for_the_next", kFile, {"missing", "a.txt"}, false,
                   {{answer(A::DeletePermanently)}},
                   {"Started 2", "TrashFailed missing: No such file or directory",
                    "ItemError missing: No such file or directory", "Progress a.txt 1/2", "Trashed a.txt",
                    "Finished 1 1"},
                   {}, {"a.txt"}},
        DeleteCase{"answer_1_deletes_every_later_item_permanently", kTwo, {"missing", "a", "b"}, false,
                   {{answer(A::DeletePermanentlyAll)}},
                   {"Started 3", "TrashFailed missing: No such file or directory",
                    "ItemError missing: No such file or directory", "Progress a 1/3", "Progress b 2/3",
                    "Finished 2 1"},
                   {}, {}},
        DeleteCase{"answer_2_skips_and_asks_again", kFile, {"m1", "a.txt", "m2"}, false,
                   {{answer(A::Skip)}, {answer(A::Skip)}},
                   {"Started 3", "TrashFailed m1: No such file or directory", "Progress a.txt 1/3",
                    "TrashFailed m2: No such file or directory", "Trashed a.txt", "Finished 1 0"},
                   {}, {"a.txt"}},
        DeleteCase{"answer_3_skips_every_later_refusal_silently", kFile, {"m1", "a.txt", "m2"}, false,
                   {{answer(A::SkipAll)}},
                   {"Started 3", "TrashFailed m1: No such file or directory", "Progress a.txt 1/3",
                    "Trashed a.txt", "Finished 1 0"},
                   {}, {"a.txt"}},
        DeleteCase{"answer_4_cancels", kFile, {"m1", "a.txt"}, false, {{answer(A::Cancel)}},
                   {"Started 2", "TrashFailed m1: No such file or directory", "Cancelled"}, {"a.txt"}, {}},
        DeleteCase{"cancel_while_asked", kFile, {"m1", "a.txt"}, false, {{control::Cancel{}}},
                   {"Started 2", "TrashFailed m1: No such file or directory", "Cancelled"}, {"a.txt"}, {}},
        DeleteCase{"only_an_answer_ends_the_question", kFile, {"m1", "a.txt"}, false,
                   {{control::Pause{}, control::Conflict{conflict::Skip{}}, control::TrashFailedAnswer{9},
                     control::Resume{}, answer(A::Skip)}},
                   {"Started 2", "TrashFailed m1: No such file or directory", "Progress a.txt 1/2",
                    "Trashed a.txt", "Finished 1 0"},
                   {}, {"a.txt"}},
        // The cancel goes out before the answer: sent after it, it would race
        // the worker's check before "b", which may rightly find nothing yet.
        DeleteCase{"cancel_after_a_binned_item_sends_no_trashed", kTwo, {"a", "missing", "b"}, false,
                   {{control::Cancel{}, answer(A::Skip)}},
                   {"Started 3", "Progress a 1/3", "TrashFailed missing: No such file or directory", "Cancelled"},
                   {"b"}, {"a"}},
        DeleteCase{"permanent",
                   [](const fs::path& w) { files(w, {"a", "tree/sub/f"}); },
                   {"a", "tree", "missing"}, true, {},
                   {"Started 3", "Progress a 1/3", "Progress tree 2/3",
                    "ItemError missing: No such file or directory", "Finished 2 1"},
                   {}, {}},
        DeleteCase{"empty_list", nullptr, {}, false, {}, {"Started 0", "Finished 0 0"}, {}, {}}),
    qmtest::case_names([](const DeleteCase& c) { return c.name; }));

}  // namespace

// Two items with the same original path end up in the trash. The restore must bring back the one
// named by its entry and leave the older one, so looking up by path alone would not be enough.
TEST_F(DeleteOperations, NameAlreadyInTrashReportsTheNewItemAndRestoresIt) {
  write_file(work_ / "a.txt", "old");
  // Trashed directly, without the worker, to get an id that the worker's new entry can be compared
  // with.
  auto old_id = move_to_trash(work_ / "a.txt");
  ASSERT_TRUE(old_id);
  write_file(work_ / "a.txt", "new");
  EXPECT_EQ(run(start_delete_operation({work_ / "a.txt"}, false)),
            (Lines{"Started 1", "Progress a.txt 1/1", "Trashed a.txt", "Finished 1 0"}));
  auto entries = trashed_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].id, *old_id);
  // The name a.txt is already used in the trash, so the new item gets a number before its
  // extension. Only the trash name changes; path below still gives the place to restore to.
  EXPECT_EQ(entries[0].name, "a.2.txt");
  EXPECT_EQ(entries[0].original_parent, work_);
  EXPECT_EQ(entries[0].path, work_ / "a.txt");

  // The target is free because the delete has just moved the second a.txt away.
  EXPECT_EQ(run(start_restore_operation(entries)), (Lines{"Started 1", "Progress a.txt 1/1", "Finished 1 0"}));
  EXPECT_EQ(read_file(work_ / "a.txt"), "new");
  // One of the two entries is left, and its id shows that it is the older one.
  auto still = trashtest::trash_entries_for(work_ / "a.txt");
  ASSERT_EQ(still.size(), 1u);
  EXPECT_EQ(still[0].id, *old_id);
}

namespace {

// One row of the restore table: the files are trashed by the delete worker, before alters the
// scene, and the reported entries are then restored.
struct RestoreCase {
  const char* name;
  std::vector<std::string> trashed;  // files made and trashed first
  // Runs between the delete and the restore. It may change the disk and also the entry list that
  // is handed to the restore; null means no change.
  std::function<void(const fs::path& work, std::vector<RecycleBinEntry>& entries)> before;
  Lines expected;
  std::vector<std::pair<std::string, std::string>> contents;  // file -> content afterwards
  std::vector<std::string> absent;
  // Counts everything from the work folder that is still in the trash, not just the files named in
  // trashed.
  size_t left_in_trash = 0;
};
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreTable : public DeleteOperations, public testing::WithParamInterface<RestoreCase> {};

}  // namespace

TEST_P(RestoreTable, Case) {
  const RestoreCase& c = GetParam();
  std::vector<fs::path> paths;
  for (const auto& t : c.trashed) {
    fs::create_directories((work_ / t).parent_path());
    // The content is the file's own name, so {"b", "b"} in contents means that b came back
    // unchanged.
    write_file(work_ / t, t);
    paths.push_back(work_ / t);
  }
  run(start_delete_operation(paths, false));
  auto entries = trashed_entries();
  // Stops here if something was not trashed, since the before callbacks may index e[0].
  ASSERT_EQ(entries.size(), c.trashed.size());
  if (c.before) c.before(work_, entries);
  EXPECT_EQ(run(start_restore_operation(entries)), c.expected);
  for (const auto& [file, content] : c.contents) EXPECT_EQ(read_file(work_ / file), content) << file;
  for (const auto& file : c.absent) EXPECT_FALSE(exists(file)) << file;
  auto listing = list_trash();
  ASSERT_TRUE(listing);
  size_t mine = 0;
  // Entries from subfolders count too, because the parent only has to start with the work path.
  // Each match adds 1.
  for (const auto& e : *listing) mine += e.original_parent.string().starts_with(work_.string());
  EXPECT_EQ(mine, c.left_in_trash);
}

// An entry's path is the place asked for; the trash keeps its own record of the original place. If
// path differs from that record and is free, the file goes there. If it is taken, the file goes to
// the recorded place, though Progress still names the path asked for. If the two agree and the
// place is taken, the item fails and stays in the trash, hence the 1 in conflict_leaves_both.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreTable,
    testing::Values(
        RestoreCase{"file_and_tree_go_back",
                    {"a.txt"},
                    [](const fs::path& w, std::vector<RecycleBinEntry>& e) {
                      fs::create_directories(w / "tree" / "x");
                      write_file(w / "tree" / "x" / "y", "deep");
                      // A failed ASSERT here leaves only the lambda; the test body carries on with
                      // the entries it has.
                      ASSERT_TRUE(move_to_trash(w / "tree"));
                      // at(0) throws if the tree is not found in the trash, where [0] would be
                      // undefined behaviour.
                      RecycleBinEntry tree = trashtest::trash_entries_for(w / "tree").at(0);
                      // Entries reported by the delete worker carry the full original path, so
                      // this one is given it as well.
                      tree.path = w / "tree";
                      e.push_back(tree);
                    },
                    {"Started 2", "Progress a.txt 1/2", "Progress tree 2/2", "Finished 2 0"},
                    {{"a.txt", "a.txt"}, {"tree/x/y", "deep"}},
                    {},
                    0},
        RestoreCase{"into_a_folder_that_was_removed",
                    {"d/sub/f"},
                    [](const fs::path& w, std::vector<RecycleBinEntry>&) { fs::remove_all(w / "d"); },
                    {"Started 1", "Progress d/sub/f 1/1", "Finished 1 0"},
                    {{"d/sub/f", "d/sub/f"}},
                    {},
                    0},
        RestoreCase{"conflict_leaves_both",
                    {"a", "b"},
                    [](const fs::path& w, std::vector<RecycleBinEntry>&) { write_file(w / "a", "newer"); },
                    {"Started 2", "ItemError a: work/a already exists", "Progress b 1/2", "Finished 1 1"},
                    {{"a", "newer"}, {"b", "b"}},
                    {},
                    1},
        RestoreCase{"recorded_path_differs_and_is_free",
                    {"a"},
                    [](const fs::path& w, std::vector<RecycleBinEntry>& e) { e[0].path = w / "renamed"; },
                    {"Started 1", "Progress renamed 1/1", "Finished 1 0"},
                    {{"renamed", "a"}},
                    {"a"},
                    0},
        RestoreCase{"recorded_path_differs_and_is_taken",
                    {"a"},
                    [](const fs::path& w, std::vector<RecycleBinEntry>& e) {
                      // Changes only the entry handed over. The record in the trash still says a,
                      // and that is where the file ends up once taken is occupied.
                      e[0].path = w / "taken";
                      write_file(w / "taken", "other");
                    },
                    {"Started 1", "Progress taken 1/1", "Finished 1 0"},
                    {{"taken", "other"}, {"a", "a"}},
                    {},
                    0}),
    qmtest::case_names([](const RestoreCase& c) { return c.name; }));

TEST_F(DeleteOperations, RestoreChecksCancelBeforeEachEntry) {
  write_file(work_ / "a", "a");
  run(start_delete_operation({work_ / "a"}, false));
  auto entries = trashed_entries();
  ASSERT_EQ(entries.size(), 1u);
  // The channels are made by hand so that the Cancel is queued before the worker begins. With
  // start_restore_operation the worker could be past its check before the message arrived.
  auto [handle, ends] = make_operation_channels("t");
  handle.control.send(control::Cancel{});
  // Runs in this thread and returns when the operation is over.
  restore_worker(std::move(ends), entries);
  // All messages are queued by now, so reading without waiting gets the whole run.
  std::vector<OpProgress> msgs;
  while (auto m = handle.progress.try_recv()) msgs.push_back(*m.value);
  EXPECT_EQ(trashtest::summarize(msgs, work_), (Lines{"Started 1", "Cancelled"}));
  // A cancelled restore leaves the item where it was: not on disk, and still once in the trash.
  EXPECT_FALSE(exists("a"));
  EXPECT_EQ(in_trash("a"), 1u);
}

TEST_F(DeleteOperations, DroppedHandleEndsAPendingQuestionAsACancel) {
  write_file(work_ / "a", "a");
  auto handle = start_delete_operation({work_ / "missing", work_ / "a"}, false);
  std::vector<OpProgress> msgs;
  // Reads Started and TrashFailed, each with a time limit, so a worker that stays silent fails the
  // test and does not hang it.
  for (int i = 0; i < 2; ++i) {
    auto m = handle.progress.recv_timeout(qmtest::kWaitLimit);
    ASSERT_TRUE(m);
    msgs.push_back(*m.value);
  }
  // The worker is now known to be waiting for an answer. The next line moves the control end into
  // a local that is destroyed at once, while the progress end stays open to read how the run ends.
  ASSERT_TRUE(std::holds_alternative<progress::TrashFailed>(msgs.back()));
  { auto owner_gone = std::move(handle.control); }
  while (auto m = handle.progress.recv()) msgs.push_back(*m);
  EXPECT_EQ(trashtest::summarize(msgs, work_),
            (Lines{"Started 2", "TrashFailed missing: No such file or directory", "Cancelled"}));
  // Tells a cancel from a skip: after a skip the worker would have gone on and put a in the trash.
  EXPECT_TRUE(exists("a"));
}

// Empty path lists are enough, since only the title matters, and nothing on disk is touched.
TEST_F(DeleteOperations, TitlesFollowTheLibraryLanguage) {
  struct Title {
    // 1 selects the English titles; the rows with 0 and 2 both expect French.
    uint8_t lang;
    // A callable, so that the operation is started only after the loop has set the language for
    // its row.
    std::function<OperationHandle()> start;
    const char* text;
  };
  const std::vector<Title> titles = {
      {1, [] { return start_delete_operation({}, false); }, "Moving to Recycle Bin"},
      {0, [] { return start_delete_operation({}, false); }, "Mise a la corbeille"},
      {1, [] { return start_delete_operation({}, true); }, "Permanent deletion"},
      {2, [] { return start_delete_operation({}, true); }, "Suppression definitive"},
      {1, [] { return start_restore_operation({}); }, "Restoring from Recycle Bin"},
      {0, [] { return start_restore_operation({}); }, "Restauration depuis la Corbeille"},
  };
  qmtest::ScopedLibraryLanguage language(0);
  for (const auto& t : titles) {
    library_language = t.lang;
    auto handle = t.start();
    EXPECT_EQ(handle.title, t.text);
    // Runs each operation to its Finished line before the next row changes the global language.
    EXPECT_EQ(trashtest::summarize(trashtest::run_operation(std::move(handle)), work_),
              (Lines{"Started 0", "Finished 0 0"}));
  }
}

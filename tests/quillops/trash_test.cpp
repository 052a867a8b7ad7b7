// The trash facility on the home file system.
#include <ctime>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quillops/trash.h"
#include "temp_dir.h"
#include "trash_test_util.h"

using namespace quillops;
using qmtest::read_file;
using qmtest::write_file;

namespace {

using trashtest::mode_of;

// Trash tests that need no outside program. The trash folder itself is not created by SetUp; a
// test that plants something in it beforehand makes the folders it needs.
class HomeTrash : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.root() / "work");
    work_ = fs::canonical(home_.root() / "work");
    // home_ has already pointed XDG_DATA_HOME at the temporary folder. Building a path from a null
    // getenv result would be undefined.
    trash_ = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
  }
  // The id that move_to_trash returns is this path: for "a.txt" it is info/a.txt.trashinfo, not
  // the item under files/.
  fs::path info_of(const std::string& name) const { return trash_ / "info" / (name + ".trashinfo"); }

  qmtest::IsolatedHome home_;
  fs::path work_, trash_;
};

}  // namespace

TEST_F(HomeTrash, FileGoesToHomeTrashWithEncodedAbsolutePathAndLocalDate) {
  fs::path file = work_ / "mon fichier é ✓.txt";
  write_file(file, "hello");
  auto id = move_to_trash(file);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, info_of("mon fichier é ✓.txt").string());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_file(trash_ / "files" / "mon fichier é ✓.txt"), "hello");
  // The trash may hold private files, so other users get no access to it.
  EXPECT_EQ(mode_of(trash_), 0700u);

  std::string info = read_file(*id);
  // rfind with position 0 matches at the very start, which makes this a prefix test.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + trash_encode_path(file.string()) + "\nDeletionDate=", 0), 0u)
      << info;
  // Spelled out by hand so that the check does not rest on trash_encode_path alone.
  EXPECT_NE(info.find("mon%20fichier%20%C3%A9%20%E2%9C%93.txt"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex("DeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n$")))
      << info;
  // The stamp is read back as local time; one written in UTC would miss by the zone's offset. The
  // 60 seconds allow for a slow run.
  EXPECT_LE(std::abs(trash_date_to_time(m[1].str()) - static_cast<int64_t>(std::time(nullptr))), 60);
}

TEST_F(HomeTrash, NameAlreadyInTrashGetsFreshNameAndOldItemIsUntouched) {
  fs::path file = work_ / "a.txt";
  write_file(file, "old");
  ASSERT_TRUE(move_to_trash(file));
  write_file(file, "new");
  auto second = move_to_trash(file);
  ASSERT_TRUE(second) << second.error();
  // The number goes before the extension: a.txt becomes a.2.txt, while b, which has none, becomes
  // b.2 below.
  EXPECT_EQ(*second, info_of("a.2.txt").string());
  EXPECT_EQ(read_file(trash_ / "files" / "a.txt"), "old");
  EXPECT_EQ(read_file(trash_ / "files" / "a.2.txt"), "new");

  // A stray item in files/ without its .trashinfo still holds its name.
  write_file(trash_ / "files" / "b", "stray");
  write_file(work_ / "b", "mine");
  auto third = move_to_trash(work_ / "b");
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(*third, info_of("b.2").string());
  EXPECT_EQ(read_file(trash_ / "files" / "b"), "stray");
  // Giving up on the taken name must not leave an info file that would pair the stray item with
  // the wrong path.
  EXPECT_FALSE(fs::exists(info_of("b")));
}

TEST_F(HomeTrash, FolderTreeAndLinksMoveAsTheyAre) {
  fs::create_directories(work_ / "tree" / "sub");
  write_file(work_ / "tree" / "sub" / "f", "x");
  write_file(work_ / "target", "t");
  // The links hold absolute targets, so their text stays right after the move. Following them
  // instead would trash or copy the target.
  fs::create_symlink(work_ / "target", work_ / "tree" / "link");
  fs::create_symlink(work_ / "target", work_ / "alone");
  // With the trailing slash, filename() of this path is empty, yet the item must still be stored
  // as "tree".
  ASSERT_TRUE(move_to_trash(work_ / "tree/"));
  ASSERT_TRUE(move_to_trash(work_ / "alone"));
  EXPECT_EQ(read_file(trash_ / "files" / "tree" / "sub" / "f"), "x");
  EXPECT_EQ(fs::read_symlink(trash_ / "files" / "tree" / "link"), work_ / "target");
  EXPECT_TRUE(fs::is_symlink(trash_ / "files" / "alone"));
  EXPECT_EQ(read_file(work_ / "target"), "t");
}

TEST_F(HomeTrash, RefusedItemsStayWhereTheyAre) {
  EXPECT_EQ(move_to_trash(work_ / "missing").error(), "No such file or directory");
  EXPECT_FALSE(move_to_trash(work_ / ".."));

  write_file(work_ / "kept", "k");
  fs::create_directories(trash_.parent_path());
  // A plain file where the Trash folder belongs makes creating anything beneath it fail with "Not
  // a directory".
  write_file(trash_, "not a folder");
  auto refused = move_to_trash(work_ / "kept");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("Not a directory"), std::string::npos) << refused.error();
  EXPECT_EQ(read_file(work_ / "kept"), "k");
}

TEST_F(HomeTrash, ReadOnlyParentRefusesAndLeavesNoReservation) {
  fs::create_directories(work_ / "ro");
  write_file(work_ / "ro" / "f", "f");
  // Created beforehand because is_empty throws on a missing folder.
  fs::create_directories(trash_ / "info");
  // Moving f out changes its parent folder, which needs write permission there; f's own mode does
  // not matter. Root bypasses these bits, hence the check on perms.
  fs::permissions(work_ / "ro", fs::perms(0555));
  trashtest::PermissionsApply perms;
  ASSERT_TRUE(perms.ok());
  auto refused = move_to_trash(work_ / "ro" / "f");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Permission denied");
  EXPECT_TRUE(fs::exists(work_ / "ro" / "f"));
  // An info file left over from the failed move would keep the name f occupied with no item behind
  // it.
  EXPECT_TRUE(fs::is_empty(trash_ / "info"));
}

TEST_F(HomeTrash, ListingMapsEntriesAndSkipsBrokenInfoFiles) {
  fs::create_directories(work_ / "d");
  write_file(work_ / "d" / "good.txt", "g");
  auto id = move_to_trash(work_ / "d" / "good.txt");
  ASSERT_TRUE(id);
  fs::path info = trash_ / "info", files = trash_ / "files";
  // Each planted info file but nodate has a reason to be skipped: garbage does not parse, orphan
  // has no item in files/, unsafe has a path that climbs with "..", README lacks the suffix, and
  // dir.trashinfo is a folder.
  write_file(info / "garbage.trashinfo", "\x01\x02 not an info file");
  write_file(files / "garbage", "g");
  write_file(info / "orphan.trashinfo", "[Trash Info]\nPath=/x/orphan\nDeletionDate=2024-01-01T00:00:00\n");
  write_file(info / "unsafe.trashinfo", "[Trash Info]\nPath=../../etc/passwd\n");
  write_file(files / "unsafe", "u");
  write_file(info / "README", "not an entry");
  fs::create_directories(info / "dir.trashinfo");
  fs::create_directories(files / "dir.trashinfo");
  // A missing date does not hide an item: it is listed with time 0.
  write_file(info / "nodate.trashinfo", "[Trash Info]\nPath=/x/nodate\n");
  write_file(files / "nodate", "n");

  auto listing = list_trash();
  ASSERT_TRUE(listing) << listing.error();
  std::vector<RecycleBinEntry> mine;
  // list_trash may also report other trash folders on the machine, so entries are kept by where
  // their info file lies. The indexes below expect good.txt ahead of nodate.
  for (auto& e : *listing)
    if (e.id.starts_with(trash_.string())) mine.push_back(e);
  ASSERT_EQ(mine.size(), 2u);
  const RecycleBinEntry& good = mine[0];
  EXPECT_EQ(good.id, *id);
  EXPECT_EQ(good.name, "good.txt");
  EXPECT_EQ(good.original_parent, work_ / "d");
  EXPECT_LE(std::abs(good.time_deleted - static_cast<int64_t>(std::time(nullptr))), 60);
  EXPECT_TRUE(good.path.empty());
  EXPECT_EQ(mine[1].name, "nodate");
  EXPECT_EQ(mine[1].original_parent, fs::path("/x"));
  EXPECT_EQ(mine[1].time_deleted, 0);
}

TEST_F(HomeTrash, RestoreRenamesBackAndRemovesInfo) {
  write_file(work_ / "a.txt", "A");
  auto id = move_to_trash(work_ / "a.txt");
  ASSERT_TRUE(id);
  auto entries = trashtest::trash_entries_for(work_ / "a.txt");
  ASSERT_EQ(entries.size(), 1u);
  // The test sets no destination: the file returns to its recorded place, and the result is that
  // path.
  auto back = restore_from_trash(entries[0]);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, work_ / "a.txt");
  EXPECT_EQ(read_file(work_ / "a.txt"), "A");
  EXPECT_FALSE(fs::exists(*id));
  EXPECT_FALSE(fs::exists(trash_ / "files" / "a.txt"));
}

TEST_F(HomeTrash, RestoreRecreatesRemovedFolders) {
  fs::create_directories(work_ / "d" / "sub");
  write_file(work_ / "d" / "sub" / "f", "F");
  ASSERT_TRUE(move_to_trash(work_ / "d" / "sub" / "f"));
  // Both d and d/sub are gone, so restoring has to create two levels before it can move f back.
  fs::remove_all(work_ / "d");
  auto entries = trashtest::trash_entries_for(work_ / "d" / "sub" / "f");
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(restore_from_trash(entries[0]));
  EXPECT_EQ(read_file(work_ / "d" / "sub" / "f"), "F");
}

TEST_F(HomeTrash, RestoreNeverReplacesWhatStandsThere) {
  write_file(work_ / "a", "trashed");
  fs::create_directories(work_ / "dir");
  ASSERT_TRUE(move_to_trash(work_ / "a"));
  ASSERT_TRUE(move_to_trash(work_ / "dir"));
  write_file(work_ / "a", "newer");
  fs::create_directories(work_ / "dir");  // an empty folder a plain rename would replace
  // A plain rename would silently replace the file as well, so both kinds need the refusal.
  for (const char* name : {"a", "dir"}) {
    auto entries = trashtest::trash_entries_for(work_ / name);
    ASSERT_EQ(entries.size(), 1u);
    auto refused = restore_from_trash(entries[0]);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), (work_ / name).string() + " already exists");
    // The info file must outlive a refusal, or the item could no longer be listed or restored.
    EXPECT_TRUE(fs::exists(entries[0].id));
  }
  EXPECT_EQ(read_file(work_ / "a"), "newer");
  EXPECT_EQ(read_file(trash_ / "files" / "a"), "trashed");
}

TEST_F(HomeTrash, RestoreRefusesIdsThatAreNotTrashItems) {
  write_file(work_ / "a", "A");
  ASSERT_TRUE(move_to_trash(work_ / "a"));
  // at(0) throws on an empty list, so a failed lookup ends the test instead of reading past the
  // end.
  auto entry = trashtest::trash_entries_for(work_ / "a").at(0);
  // Each copy spoils one field and leaves the rest valid, so the refusal comes from that field: a
  // name that steps out of files/, an id that is no info file, and a name that differs from the
  // one in the id.
  RecycleBinEntry wrong_name = entry;
  wrong_name.name = "../a";
  RecycleBinEntry not_info = entry;
  not_info.id = (trash_ / "files" / "a").string();
  RecycleBinEntry other_name = entry;
  other_name.name = "b";
  for (const auto& e : {wrong_name, not_info, other_name}) EXPECT_FALSE(restore_from_trash(e));
  EXPECT_TRUE(fs::exists(trash_ / "files" / "a"));
  EXPECT_FALSE(fs::exists(work_ / "a"));
}

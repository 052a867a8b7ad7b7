// The plans of the upload and download jobs, without a server: the local
// walk's order, sizes and link loops, and a server tree that never ends.
#include <gtest/gtest.h>

#include "app_language.h"
#include "connect/remote_tree.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

TEST(RemoteTreePlan, LocalWalkSortsByNameFollowsLinksAndNeverLoops) {
  qmtest::TempDir dir;
  fs::create_directories(dir / "top/b");
  qmtest::write_file(dir / "top/b/z.txt", "zz");
  qmtest::write_file(dir / "top/a.txt", "a");
  qmtest::write_file(dir / "top/B.txt", "BBB");
  fs::create_directory_symlink(dir / "top", dir / "top/b/loop");  // back to an ancestor
  fs::create_symlink(dir / "top/a.txt", dir / "top/c-link.txt");
  std::vector<TransferItem> plan;
  collect_local_tree(dir / "top", "/", plan);  // the job gives "/" + name; here the root itself
  std::vector<std::string> got;
  for (const TransferItem& i : plan)
    got.push_back(i.remote_path + (i.is_dir ? "/" : "=" + std::to_string(i.size)));
  const std::vector<std::string> want{"//",        "/B.txt=3",          "/a.txt=1",        "/b/",
                                      "/b/loop/",  "/b/z.txt=2",        "/c-link.txt=1"};
  EXPECT_EQ(got, want);
}

TEST(RemoteTreePlan, ChildPathsNeverDoubleTheSlashAndNamesMustBePlain) {
  EXPECT_EQ(remote_child_path("/", "a"), "/a");
  EXPECT_EQ(remote_child_path("/in", "a"), "/in/a");
  EXPECT_EQ(remote_child_path("/in/", "a"), "/in/a");
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:d"}) EXPECT_FALSE(downloadable_name(bad)) << bad;
  for (const char* good : {"a", "...", ".hidden", "a b"}) EXPECT_TRUE(downloadable_name(good)) << good;
}

// Every folder holds one more folder, for ever.
class EndlessServer : public RemoteBackend {
 public:
  int listings = 0;
  std::expected<std::vector<RemoteEntry>, std::string> list(const std::string&) override {
    ++listings;
    return std::vector<RemoteEntry>{{"deeper", 0, std::nullopt, true}, {"f", 1, std::nullopt, false}};
  }
  std::expected<void, std::string> make_dir(const std::string&) override { return {}; }
  std::expected<void, std::string> remove_file(const std::string&) override { return {}; }
  std::expected<void, std::string> remove_dir(const std::string&) override { return {}; }
  std::expected<void, std::string> rename(const std::string&, const std::string&) override { return {}; }
  TransferResult download(const std::string&, const fs::path&, const ByteCounter&, const SharedJobControl&) override {
    return transfer::Done{};
  }
  TransferResult upload(const fs::path&, const std::string&, const ByteCounter&, const SharedJobControl&) override {
    return transfer::Done{};
  }
  std::expected<void, std::string> remove_recursive(const std::string&, bool) override { return {}; }
};

// What a WebDAV or SFTP server may list: names with control characters.
class ControlNamesServer : public EndlessServer {
 public:
  std::expected<std::vector<RemoteEntry>, std::string> list(const std::string& path) override {
    if (path != "/top") return std::vector<RemoteEntry>{};
    return std::vector<RemoteEntry>{{"new\nline\x01" "ctl.txt", 3, std::nullopt, false},
                                    {"esc\x1b", 0, std::nullopt, true},
                                    {"ok.txt", 2, std::nullopt, false}};
  }
};

// Nothing in such a name can leave the destination: each is planned under
// its own bytes, and the folder is listed.
TEST(RemoteTreePlan, NamesWithControlCharactersArePlannedUnderTheirBytes) {
  ControlNamesServer server;
  std::vector<TransferItem> plan;
  collect_remote_tree(server, "/top", "/tmp/x/top", true, 0, plan);
  ASSERT_EQ(plan.size(), 4u);
  for (const TransferItem& item : plan) EXPECT_TRUE(item.refused.empty()) << item.refused;
  EXPECT_EQ(plan[1].local_path, fs::path("/tmp/x/top/new\nline\x01" "ctl.txt"));
  EXPECT_EQ(plan[1].remote_path, "/top/new\nline\x01" "ctl.txt");
  EXPECT_EQ(plan[2].local_path, fs::path("/tmp/x/top/esc\x1b"));
  EXPECT_TRUE(plan[2].is_dir);
  EXPECT_EQ(plan[3].local_path, fs::path("/tmp/x/top/ok.txt"));
}

// A server folder with links back to itself, as Debian's /usr/bin/X11 -> .
// The selected link is followed (F5 on /bin takes what /bin lists); a link
// to a folder met below it is an item error of its own and never entered,
// so two such links cannot make the plan grow without end.
class LinkedServer : public EndlessServer {
 public:
  std::expected<std::vector<RemoteEntry>, std::string> list(const std::string& path) override {
    ++listings;
    if (path != "/bin") return std::unexpected(std::string("No such file: ") + path);
    RemoteEntry loop{"X11", 0, std::nullopt, true};
    loop.is_link = true;
    RemoteEntry again = loop;
    again.name = "again";
    RemoteEntry file_link{"sh", 5, std::nullopt, false};
    file_link.is_link = true;
    return std::vector<RemoteEntry>{loop, {"ls", 3, std::nullopt, false}, again, file_link};
  }
};

TEST(RemoteTreePlan, LinksToFoldersBelowTheSelectionAreNotEntered) {
  qmtest::EnglishTexts english;
  LinkedServer server;
  std::vector<TransferItem> plan;
  collect_remote_tree(server, "/bin", "/tmp/x/bin", true, 0, plan);
  EXPECT_EQ(server.listings, 1);
  std::vector<std::string> got;
  for (const TransferItem& i : plan)
    got.push_back(i.remote_path + (i.is_dir ? "/" : "") + (i.refused.empty() ? "" : " refused"));
  EXPECT_EQ(got, (std::vector<std::string>{"/bin/", "/bin/X11 refused", "/bin/ls", "/bin/again refused", "/bin/sh"}));
  EXPECT_TRUE(plan[1].refused.starts_with("Not downloaded: a link to a folder")) << plan[1].refused;
}

TEST(RemoteTreePlan, AnEndlessServerTreeEndsAtTheDepthBound) {
  EndlessServer server;
  std::vector<TransferItem> plan;
  collect_remote_tree(server, "/top", "/tmp/x/top", true, 0, plan);
  EXPECT_EQ(server.listings, kMaxRemoteDepth);
  ASSERT_FALSE(plan.empty());
  EXPECT_EQ(plan[0].remote_path, "/top");
  EXPECT_EQ(plan[1].remote_path, "/top/deeper");
  EXPECT_EQ(plan[1].local_path, fs::path("/tmp/x/top/deeper"));
}

}  // namespace
}  // namespace quillmoor

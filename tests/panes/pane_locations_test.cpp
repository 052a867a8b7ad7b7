// Tabs inside archives and on servers: their roots, their ".." rows, and
// names from outside that must never become path components.
#include <gtest/gtest.h>

#include <map>

#include "panes/pane.h"
#include "pane_test_files.h"
#include "case_names.h"

using namespace quillmoor;

namespace {

// Both slashes count as separators here, since the tab paths of archives and servers are built
// with backslashes. The explicit length 3 keeps the text after the NUL, which a plain literal
// would lose.
const std::vector<std::string> kHostileNames = {"..", ".", "", "a/b", "a\\b", "../../etc", std::string("x\0y", 3)};

class ArchiveTabTest : public ::testing::Test {
 protected:
  // The archive's entries come from location() and not from this file's content; the file gives
  // the folder around the archive a row to show after leaving it.
  void SetUp() override { qmtest::make_file(t / "photos.zip"); }
  // Only docs is listed as a folder. The folders a, x and w exist just as parts of longer entry
  // paths, and the tab has to derive rows for them. The length 8 covers "nul", the NUL and "name".
  ArchiveLocation location() {
    std::vector<ArchiveEntry> entries = {
        {"a/b/c.txt", 5, 10, false}, {"docs/", 0, std::nullopt, true}, {"docs/readme.TXT", 3, 11, false},
        {"top.txt", 1, 12, false},
        // what a hostile archive might still carry after normalisation
        {"../escape.txt", 1, 1, false}, {"x/./y", 1, 1, false}, {std::string("nul\0name", 8), 1, 1, false},
        {"w//v", 1, 1, false}};
    return ArchiveLocation{t / "photos.zip", archive_virtual_root(7), std::move(entries)};
  }
  qmtest::TempDir t;
};

TEST_F(ArchiveTabTest, EnterBrowseAndLeave) {
  Tab tab(t.path());
  // Going to the folder already shown adds no history, so back is still empty when the archive is
  // entered.
  tab.go_to(t.path(), false);
  tab.enter_archive(location(), false);
  const fs::path root = archive_virtual_root(7);
  EXPECT_EQ(tab.path, root);
  EXPECT_TRUE(tab.back.empty());
  EXPECT_EQ(tab.path_text, "photos.zip:\\");
  EXPECT_EQ(tab.title(), "photos.zip");
  // ".." first (its path lies outside the archive), then the safe rows only
  EXPECT_EQ(qmtest::names_of(tab.entries), (std::vector<std::string>{"..", "a", "docs", "w", "x", "top.txt"}));
  EXPECT_TRUE(tab.entries[0].is_parent);
  // Starts at 1 because row 0 is the ".." row, whose path is meant to lie outside the root.
  for (size_t i = 1; i < tab.entries.size(); ++i) {
    const FileEntry& e = tab.entries[i];
    EXPECT_TRUE(is_plain_name(e.name)) << e.name;
    EXPECT_EQ(path_parent(e.path).value(), root) << e.path;
    EXPECT_FALSE(e.is_link || e.is_hidden || e.is_parent);
  }

  // The inner folder shows its ".." row and one file, whose extension is stored in lower case
  // although the entry is named readme.TXT.
  tab.go_to(path_join(root, "docs"), false);
  EXPECT_EQ(tab.path_text, "photos.zip:\\docs");
  EXPECT_EQ(tab.title(), "docs");
  ASSERT_EQ(tab.entries.size(), 2u);
  EXPECT_EQ(tab.entries[1].extension, "txt");
  EXPECT_EQ(tab.entries[1].size, 3u);

  tab.go_to("/tmp", false);  // outside the archive: refused
  EXPECT_EQ(tab.path, path_join(root, "docs"));
  tab.go_to(tab.entries[0].path, false);  // the ".." row inside leads to the root
  EXPECT_EQ(tab.path, root);
  tab.go_to(tab.entries[0].path, false);  // the root's ".." row lies outside: refused
  EXPECT_EQ(tab.path, root);

  // Going up from the archive's root closes the archive and returns to the folder that holds it.
  // The visits to docs and back must not remain in the history, since their paths belong to the
  // closed archive.
  tab.go_up(false);
  EXPECT_FALSE(tab.archive.has_value());
  EXPECT_EQ(tab.path, t.path());
  EXPECT_TRUE(tab.back.empty());
  EXPECT_TRUE(tab.forward.empty());
  EXPECT_NE(qmtest::find_entry(tab.entries, "photos.zip"), nullptr);
}

TEST_F(ArchiveTabTest, ParentComponentsInATabPathNeverClimbOut) {
  Tab tab(t.path());
  tab.enter_archive(location(), false);
  tab.go_to(path_join(path_join(archive_virtual_root(7), ".."), "docs"), false);
  // "..\docs" is below the root by components; the inner name skips ".."
  EXPECT_EQ(qmtest::names_of(tab.entries), (std::vector<std::string>{"..", "readme.TXT"}));
}

// ---- remote ----

class FakeBackend : public RemoteBackend {
 public:
  // Canned answers by server path; a value can also hold an error. A path without an entry fails
  // like a missing folder.
  std::map<std::string, std::expected<std::vector<RemoteEntry>, std::string>> folders;
  // Points to a log owned by the test, because the back end itself is moved into the tab. The log
  // must outlive the tab, so the tests declare it first.
  std::vector<std::string>* asked;

  explicit FakeBackend(std::vector<std::string>* log) : asked(log) {}
  std::expected<std::vector<RemoteEntry>, std::string> list(const std::string& path) override {
    // Logged before the lookup, so requests that fail are recorded too.
    asked->push_back(path);
    auto it = folders.find(path);
    if (it == folders.end()) return std::unexpected(std::string("550 No such folder"));
    return it->second;
  }
  // The operations from here on report success and change nothing; these tests only list folders.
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

// The default root ends in a slash on purpose, and the port is not SFTP's usual 22, so it has to
// show up in prefixes and addresses.
RemoteConnection connection(std::string root = "/srv/") {
  RemoteConnection c;
  c.host = "nas";
  c.username = "me";
  c.password = "secret";
  c.root_path = std::move(root);
  c.port = 2222;
  c.protocol = RemoteProtocol::Sftp;
  return c;
}

TEST(RemoteTabTest, ListsThroughTheBackEndAndDropsUnsafeNames) {
  std::vector<std::string> asked;
  auto backend = std::make_unique<FakeBackend>(&asked);
  std::vector<RemoteEntry> root_rows = {{"docs", 0, std::nullopt, true}, {"f.txt", 9, 5, false}};
  // Marked as folders, so an accepted name would become a row that could be entered.
  for (const std::string& bad : kHostileNames) root_rows.push_back({bad, 1, std::nullopt, true});
  backend->folders["/srv"] = root_rows;
  backend->folders["/srv/docs"] = std::vector<RemoteEntry>{{"inner.md", 2, 6, false}};
  RemoteSession session{connection(), remote_location_prefix(connection()), std::move(backend)};
  // Copied now because the session is moved into the tab below.
  const fs::path prefix = session.prefix;
  EXPECT_EQ(prefix.native(), "\\REMOTE\\sftp\\nas_2222");

  Tab tab = Tab::new_remote(std::move(session));
  // Creating the tab lists exactly once, and the root /srv/ is asked for without its trailing
  // slash.
  EXPECT_EQ(asked, std::vector<std::string>{"/srv"});
  EXPECT_EQ(qmtest::names_of(tab.entries), (std::vector<std::string>{"docs", "f.txt"}));  // no ".." at the prefix
  // The shown address carries the user name and port but no password.
  EXPECT_EQ(tab.path_text, "sftp://me@nas:2222/srv");
  EXPECT_EQ(tab.title(), "SFTP nas_2222");
  EXPECT_EQ(tab.entries[1].modified, 5);

  // A row's tab path is translated back to a server path: the prefix stands for /srv, so prefix
  // plus docs asks for /srv/docs.
  tab.go_to(tab.entries[0].path, false);
  EXPECT_EQ(asked.back(), "/srv/docs");
  EXPECT_EQ(qmtest::names_of(tab.entries), (std::vector<std::string>{"..", "inner.md"}));
  EXPECT_TRUE(path_equal(tab.entries[0].path, prefix));
  EXPECT_EQ(tab.title(), "SFTP docs");
  EXPECT_EQ(tab.path_text, "sftp://me@nas:2222/srv/docs");

  tab.go_to("/etc", false);  // outside the session: refused, nothing asked
  EXPECT_EQ(asked.back(), "/srv/docs");
  tab.go_up(false);
  EXPECT_TRUE(path_equal(tab.path, prefix));
  // Counting the requests shows that going up at the prefix does not even reload.
  size_t calls = asked.size();
  tab.go_up(false);  // at the prefix: nothing
  EXPECT_EQ(asked.size(), calls);
}

// Dialogs name an archive's or a server's entries as the path bar does, never
// by the tab's place inside the program (\\ARCHIVE\\7\\..., \\REMOTE\\...).
TEST(TabShownText, EntriesOfArchivesAndServersAreNamedAsThePathBarNamesThem) {
  qmtest::TempDir t;
  qmtest::make_file(t / "photos.zip");
  Tab archive(t.path());
  archive.enter_archive(ArchiveLocation{t / "photos.zip", archive_virtual_root(7), {{"docs/readme.TXT", 3, 11, false}}},
                        false);
  std::vector<std::string> asked;
  auto backend = std::make_unique<FakeBackend>(&asked);
  backend->folders["/srv"] = std::vector<RemoteEntry>{{"f \xC3\xA9.txt", 9, 5, false}};
  Tab remote = Tab::new_remote({connection(), remote_location_prefix(connection()), std::move(backend)});
  const fs::path in_archive = path_join(path_join(archive_virtual_root(7), "docs"), "readme.TXT");
  // The table below reads entries[0], so a missing row has to stop the test here.
  ASSERT_EQ(remote.entries.size(), 1u);
  struct Case {
    // A reference, so that the table does not copy the tabs; both outlive it.
    const Tab& tab;
    fs::path path;
    // No value means that the path does not belong to this tab.
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {archive, in_archive, "photos.zip:\\docs\\readme.TXT"},
      {archive, archive_virtual_root(7), "photos.zip:\\"},
      {archive, path_join(archive_virtual_root(8), "x"), std::nullopt},  // another archive's
      {archive, t / "photos.zip", std::nullopt},                          // a local path
      {remote, remote.entries[0].path, "sftp://me@nas:2222/srv/f \xC3\xA9.txt"},
      {remote, in_archive, std::nullopt},
      {remote, "/srv/f.txt", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.tab.shown_text_of(c.path), c.shown) << c.path;
}

TEST(RemoteTabTest, FailureKeepsTheServerTextAndTheParentRowBelowThePrefix) {
  std::vector<std::string> asked;
  auto backend = std::make_unique<FakeBackend>(&asked);
  backend->folders["/srv"] = std::vector<RemoteEntry>{{"gone", 0, std::nullopt, true}};
  // The tab takes ownership of the back end, but moving a unique_ptr leaves the object in place.
  // This pointer therefore stays usable while the tab lives and lets the test change the answers
  // later.
  auto* raw = backend.get();
  Tab tab = Tab::new_remote({connection(), remote_location_prefix(connection()), std::move(backend)});
  // From here the server no longer knows its root, so the reload fails. At the prefix there is no
  // ".." row, which leaves the list empty.
  raw->folders.erase("/srv");
  tab.navigate(false);
  EXPECT_TRUE(tab.entries.empty());
  EXPECT_EQ(tab.error, "550 No such folder");
  // The folder gone was listed but has no answer of its own, so this fails as well. Below the
  // prefix the ".." row stays, as the way out of a folder that cannot be read.
  tab.go_to(path_join(tab.path, "gone"), false);
  ASSERT_EQ(tab.entries.size(), 1u);
  EXPECT_TRUE(tab.entries[0].is_parent);
  EXPECT_EQ(tab.error, "550 No such folder");
}

struct RemotePathCase {
  const char* root;
  // Components joined to the prefix one at a time, in this order.
  std::vector<const char*> below;
  const char* expected;
};

class RemotePathTest : public ::testing::TestWithParam<RemotePathCase> {};

TEST_P(RemotePathTest, MapsTabPathsToServerPaths) {
  // Mapping a path needs no server, so the back end is null. The prefix is made of protocol, host
  // and port but not the root, so the default connection gives the right one for every row.
  RemoteSession s{connection(GetParam().root), remote_location_prefix(connection()), nullptr};
  fs::path p = s.prefix;
  for (const char* c : GetParam().below) p = path_join(p, c);
  EXPECT_EQ(s.remote_path(p), GetParam().expected);
}

// Trailing slashes of the root are dropped, an empty root acts like "/", and a relative root such
// as data stays relative. The components "." and ".." are skipped and not resolved: "..", "..",
// "etc" below /srv gives /srv/etc, so a path cannot climb above the root.
INSTANTIATE_TEST_SUITE_P(Table, RemotePathTest,
                         ::testing::Values(RemotePathCase{"/", {}, "/"}, RemotePathCase{"/", {"a", "b"}, "/a/b"},
                                           RemotePathCase{"/srv/", {"a"}, "/srv/a"},
                                           RemotePathCase{"/srv//", {}, "/srv"}, RemotePathCase{"", {"a"}, "/a"},
                                           RemotePathCase{"data", {}, "data"},
                                           RemotePathCase{"/srv", {"..", "..", "etc"}, "/srv/etc"},
                                           RemotePathCase{"/srv", {".", "a"}, "/srv/a"}),
    qmtest::case_names([](const RemotePathCase& c) { return c.expected; }));

// A local path and another server's path both fall back to the root of this session, so neither is
// sent to the server as it stands.
TEST(RemoteModelTest, OutsideThePrefixMapsToTheRoot) {
  RemoteSession s{connection("/srv"), remote_location_prefix(connection()), nullptr};
  EXPECT_EQ(s.remote_path("/etc/passwd"), "/srv");
  EXPECT_EQ(s.remote_path("\\REMOTE\\sftp\\other_22\\x"), "/srv");
}

TEST(RemoteModelTest, UrlsAndPrefixes) {
  RemoteConnection c = connection("/");
  c.username = "";
  // 22 is the usual SFTP port, so the display address leaves it out, while url_for_path still
  // writes it. With no user name the "@" remains in the full URL.
  c.port = 22;
  RemoteSession s{c, remote_location_prefix(c), nullptr};
  EXPECT_EQ(s.url_for_path(s.prefix), "sftp://@nas:22/");
  EXPECT_EQ(remote_display_url(c), "sftp://nas");
  c.protocol = RemoteProtocol::WebDav;
  // For WebDAV the display address hides 443 and shows 8443, and its scheme stays webdav whatever
  // the HTTP setting is.
  c.port = 443;
  c.insecure_http = true;
  EXPECT_EQ(remote_display_url(c), "webdav://nas");
  c.port = 8443;
  EXPECT_EQ(remote_display_url(c), "webdav://nas:8443");
  EXPECT_EQ(remote_location_prefix(c).native(), "\\REMOTE\\webdav\\nas_8443");
  // A new session is built after each change to the connection. The full URL takes its scheme from
  // insecure_http: http when set, https when not.
  RemoteSession w{c, remote_location_prefix(c), nullptr};
  EXPECT_EQ(w.url_for_path(w.prefix), "http://@nas:8443/");
  c.insecure_http = false;
  RemoteSession h{c, remote_location_prefix(c), nullptr};
  EXPECT_EQ(h.url_for_path(path_join(h.prefix, "x")), "https://@nas:8443/x");
}

}  // namespace

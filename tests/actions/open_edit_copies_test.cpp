// What opening and editing do for each kind of entry and location, with real
// folders, a real archive, a real WebDAV server (rclone) and a stand-in
// xdg-open on PATH; the private temporary copies they go through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "actions/edit_entry.h"
#include "actions/open_entry.h"
#include "actions/temp_copies.h"
#include "app_language.h"
#include "archive/zip_writer.h"
#include "platform/open_default.h"
#include "remote/webdav_backend.h"
#include "remote_servers.h"
#include "temp_dir.h"
#include "wait.h"

namespace quillmoor {
namespace {

// Everything the opening asked of the application, in order.
struct OpenRecorder final : OpenEntryHost {
  // False makes the viewer decline, so an opening goes on to the default program. Only a viewer
  // that accepts leaves its path in opened.
  bool viewer_takes = false;
  // When set, the default program fails with this text. The call is still recorded, but the path
  // stays out of opened, which therefore lists successful openings only.
  std::optional<std::string> default_fails;
  std::vector<std::string> calls;
  std::vector<fs::path> opened;  // by a viewer or the default program
  bool open_in_viewer(const fs::path& path, bool siblings) override {
    // The siblings flag is folded into the recorded text, so comparing calls also checks whether
    // the viewer was given neighbouring files to browse.
    calls.push_back(std::string("viewer") + (siblings ? "+siblings" : ""));
    if (viewer_takes) opened.push_back(path);
    return viewer_takes;
  }
  void show_text_preview(const fs::path& path) override {
    calls.push_back("preview");
    opened.push_back(path);
  }
  std::expected<void, std::string> open_with_default(const fs::path& path) override {
    calls.push_back("default");
    if (default_fails) return std::unexpected(*default_fails);
    opened.push_back(path);
    return {};
  }
  void report_error(std::string title, std::string detail) override {
    calls.push_back("error: " + title + " - " + detail);
  }
};

// Uses lstat so that a link is reported as itself and not as its target. The mask drops the file
// type bits but keeps setuid, setgid and sticky, so a comparison with 0700 fails if one of those
// is set as well.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// O_EXCL makes this fail on an existing file instead of overwriting it. A failed ASSERT returns
// from this helper only; the calling test or SetUp carries on with an incomplete archive.
void write_zip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& files) {
  ZipWriter writer(UniqueFd(::open(zip.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)), 0);
  for (const auto& [name, body] : files) {
    ASSERT_TRUE(writer.begin_file(name)) << name;
    ASSERT_TRUE(writer.write(std::as_bytes(std::span(body.data(), body.size()))));
    ASSERT_TRUE(writer.end_file());
  }
  ASSERT_TRUE(writer.finish());
}

TEST(OpeningTable, StepByLocationKindAndName) {
  using L = TabLocation;
  using S = OpenStep;
  struct Case {
    L location;
    bool is_dir;
    const char* name;
    S step;
  } cases[] = {
      {L::Local, true, "photos.zip", S::EnterFolder},  // no archive test for folders
      {L::Local, false, "Data.ZIP", S::BrowseArchive},
      {L::Local, false, "pack.7z", S::BrowseArchive},
      {L::Local, false, "README.md", S::PreviewText},
      {L::Local, false, "notes.MD", S::PreviewText},
      {L::Local, false, ".md", S::OpenFile},  // its only dot comes first
      {L::Local, false, "page.mdx", S::OpenFile},
      {L::Local, false, "photo.jpg", S::OpenFile},
      {L::Local, false, "no_extension", S::OpenFile},
      {L::Archive, true, "docs", S::EnterFolder},
      {L::Archive, false, "inner.zip", S::ExtractThenOpen},  // no nested browsing
      {L::Archive, false, "README.md", S::ExtractThenOpen},
      {L::Remote, true, "folder.zip", S::EnterFolder},
      {L::Remote, false, "Data.zip", S::DownloadThenOpen},
      {L::Remote, false, "README.md", S::DownloadThenOpen},
      {L::Remote, false, "photo.jpg", S::DownloadThenOpen},
  };
  for (const Case& c : cases)
    EXPECT_EQ(open_step_for(c.location, c.is_dir, c.name), c.step)
        << static_cast<int>(c.location) << " " << c.is_dir << " " << c.name;
}

TEST(CopyNames, CleanedNamesStayInsideTheirFolder) {
  // The name with a NUL inside needs its explicit length of 3, since a plain literal would end at
  // the NUL. The lone byte E9 is not valid UTF-8 and comes back as the three bytes of U+FFFD.
  // Names that would mean a folder or nothing at all (dot, dot-dot, empty) become "file".
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report.pdf"},
      {"a/b", "a_b"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"..", "file"},
      {".", "file"},
      {"", "file"},
      {std::string("x\0y", 3), "x_y"},
      {"back\\slash", "back_slash"},
      {"caf\xE9", "caf\xEF\xBF\xBD"},
  };
  for (const auto& [raw, clean] : cases) EXPECT_EQ(clean_copy_name(raw), clean) << raw;
  // 254 letters plus two characters of two bytes each make 258 bytes. The limit of 255 leaves room
  // for one more byte, which would be half a character, so the cut falls back to 254.
  const std::string long_name = std::string(254, 'a') + "\xC3\xA9\xC3\xA9";
  const std::string cut = clean_copy_name(long_name);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut, std::string(254, 'a'));  // never half a character
}

TEST(TempCopiesTest, FoldersArePrivateAndEachEntryHasItsOwn) {
  qmtest::TempDir dir;
  TempCopies copies(dir.path());
  // The origin decides the folder and the last argument only the file name: a and b share a name
  // but differ in origin, so they must differ in path, while the same origin asked again must give
  // the same path.
  auto a = copies.copy_path(CopyPurpose::Open, "webdav://u@h:1/x/report.pdf", "report.pdf");
  auto b = copies.copy_path(CopyPurpose::Open, "webdav://u@h:1/y/report.pdf", "report.pdf");
  auto again = copies.copy_path(CopyPurpose::Open, "webdav://u@h:1/x/report.pdf", "report.pdf");
  // Same origin as the first call but for editing, so it lands under a different top folder. The
  // slash in the name is replaced, which keeps the copy from climbing out of its folder.
  auto edit = copies.copy_path(CopyPurpose::Edit, "webdav://u@h:1/x/report.pdf", "../report.pdf");
  ASSERT_TRUE(a && b && again && edit);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*a, *again);
  EXPECT_EQ(a->filename(), "report.pdf");
  EXPECT_EQ(a->parent_path().parent_path(), dir / "quillmoor_open");
  EXPECT_EQ(edit->parent_path().parent_path(), dir / "quillmoor_edit");
  EXPECT_EQ(edit->filename(), ".._report.pdf");
  // Both levels are checked, the shared folder for each purpose and the folder of the single
  // entry.
  for (const fs::path& folder : {dir / "quillmoor_open", dir / "quillmoor_edit", a->parent_path(), edit->parent_path()})
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  // A name taken by a link is refused rather than followed.
  fs::create_directory(dir / "elsewhere");
  // The real folder has to go first, because a link cannot be created over it. Asking again with
  // the same origin leads to the same folder name and so meets the link.
  fs::remove_all(a->parent_path());
  fs::create_directory_symlink(dir / "elsewhere", a->parent_path());
  EXPECT_FALSE(copies.copy_path(CopyPurpose::Open, "webdav://u@h:1/x/report.pdf", "report.pdf"));
}

TEST(TempCopiesTest, ACopyHoldingUnsentEditsIsNeverHandedOutAgain) {
  qmtest::TempDir dir;
  TempCopies copies(dir.path());
  const fs::path first = *copies.copy_path(CopyPurpose::Edit, "origin", "notes.txt");
  qmtest::write_file(first, "edits the server never got");
  copies.mark_unsent(first);
  const fs::path second = *copies.copy_path(CopyPurpose::Edit, "origin", "notes.txt");
  EXPECT_NE(second, first);
  // With two copies marked, the third request has to avoid both, not just the most recent one.
  copies.mark_unsent(second);
  const fs::path third = *copies.copy_path(CopyPurpose::Edit, "origin", "notes.txt");
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  EXPECT_EQ(qmtest::read_file(first), "edits the server never got");
  // Once sent, the copy is the entry's again.
  copies.mark_sent(first);
  // The second copy is still marked here, so this also shows that releasing one copy does not
  // depend on the others.
  EXPECT_EQ(*copies.copy_path(CopyPurpose::Edit, "origin", "notes.txt"), first);
}

class OpenEntryLocal : public ::testing::Test {
 protected:
  // folder.zip is a directory and broken.zip is plain text, so the name alone suggests an archive
  // in both. Only pack.zip can really be read as one.
  void SetUp() override {
    fs::create_directories(dir / "folder.zip");
    qmtest::write_file(dir / "README.md", "# title");
    qmtest::write_file(dir / "photo.jpg", "not really");
    qmtest::write_file(dir / "broken.zip", "not an archive");
    write_zip(dir / "pack.zip", {{"docs/readme.md", "hello from the archive"}, {"inner.zip", "PK-ish"}});
  }
  void open(Tab& tab, const fs::path& path, bool is_dir = false) {
    quillmoor::open_entry(tab, path, is_dir, {false, counter, &copies}, host);
  }
  // The tests compare messages word for word, so the application language is fixed for as long as
  // the fixture lives.
  qmtest::ScopedAppLanguage english{1};
  // temp must be declared before copies, which is built from its path. Keeping it apart from dir
  // separates the private copies from the folder being browsed.
  qmtest::TempDir dir, temp;
  TempCopies copies{temp.path()};
  uint64_t counter = 1;
  OpenRecorder host;
};

TEST_F(OpenEntryLocal, LocalEntriesFolderMarkdownViewerDefaultAndFailures) {
  Tab tab(dir.path());
  open(tab, dir / "README.md");
  open(tab, dir / "photo.jpg");
  // Stays set for the rest of the test, so handing broken.zip to the default program would show up
  // as an extra "default" call.
  host.default_fails = "no program knows it";
  open(tab, dir / "photo.jpg");
  open(tab, dir / "broken.zip");
  // README.md gives one call, photo.jpg two, the failing photo.jpg three and broken.zip one, which
  // makes seven. The last is compared by its beginning only, since its detail comes from the
  // archive reader.
  ASSERT_EQ(host.calls.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(host.calls.begin(), host.calls.end() - 1),
            (std::vector<std::string>{"preview", "viewer+siblings", "default", "viewer+siblings", "default",
                                      "error: Cannot open - no program knows it"}));
  // An unreadable archive is not handed to the default program.
  EXPECT_EQ(host.calls.back().rfind("error: Cannot open the archive - ", 0), 0u) << host.calls.back();
  // photo.jpg appears once although it was opened twice, because the second attempt failed.
  EXPECT_EQ(host.opened, (std::vector<fs::path>{dir / "README.md", dir / "photo.jpg"}));
  EXPECT_FALSE(tab.archive);
  // The same .zip ending, but flagged as a folder: the tab moves into it and no archive is opened.
  open(tab, dir / "folder.zip", true);
  EXPECT_EQ(tab.path, dir / "folder.zip");
  EXPECT_EQ(counter, 2u);  // the broken archive took its number
}

TEST_F(OpenEntryLocal, ArchiveEntriesOpenThroughAPrivateCopyWithoutSiblings) {
  Tab tab(dir.path());
  open(tab, dir / "pack.zip");
  ASSERT_TRUE(tab.archive);
  // Searches the listing of the folder the tab shows now, so docs has to be entered before
  // readme.md can be found. ADD_FAILURE is used because ASSERT macros cannot appear in a function
  // that returns a value.
  const auto named = [&](std::string_view name) {
    for (const FileEntry& e : tab.entries)
      if (e.name == name) return fs::path(e.path);
    ADD_FAILURE() << name << " is not listed";
    return fs::path();
  };
  open(tab, named("docs"), true);
  open(tab, named("readme.md"));
  ASSERT_EQ(host.opened.size(), 1u);
  const fs::path copy = host.opened[0];
  // Entering the archive and the docs folder leaves no calls. The viewer is asked without
  // siblings, as the copy sits in a private folder away from its neighbours in the archive.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"viewer", "default"}));
  EXPECT_EQ(copy.filename(), "readme.md");
  EXPECT_EQ(copy.parent_path().parent_path(), temp / "quillmoor_open");
  EXPECT_EQ(qmtest::read_file(copy), "hello from the archive");
  // A ZIP inside the archive is a file to open, not a folder to browse.
  tab.go_to(tab.archive->virtual_root, false);
  open(tab, named("inner.zip"));
  ASSERT_EQ(host.opened.size(), 2u);
  EXPECT_EQ(qmtest::read_file(host.opened[1]), "PK-ish");
  // The tab is still at the root of the outer archive, so inner.zip was not entered.
  EXPECT_TRUE(tab.archive);
  EXPECT_EQ(tab.path, tab.archive->virtual_root);
}

TEST_F(OpenEntryLocal, EditingAnArchiveEntryGivesAReadOnlyCopy) {
  Tab tab(dir.path());
  open(tab, dir / "pack.zip");
  const fs::path inner = tab.archive->virtual_root;
  tab.go_to(inner, false);
  const fs::path entry = [&] {
    for (const FileEntry& e : tab.entries)
      if (e.name == "inner.zip") return fs::path(e.path);
    return fs::path();
  }();
  // Two steps: edit_target_for decides from the tab and the path what kind of thing is edited,
  // then prepare_edit makes the copy and reports its path, origin, display name, location and
  // note.
  auto start = prepare_edit(edit_target_for(tab, PaneSide::Right, entry), &copies);
  ASSERT_TRUE(start) << start.error().detail;
  EXPECT_TRUE(std::holds_alternative<edit_origin::Archive>(start->origin));
  EXPECT_EQ(start->file_name, "inner.zip");
  EXPECT_EQ(start->location, path_text(dir / "pack.zip") + " (archive)");
  EXPECT_EQ(start->note, "file opened from an archive: saving is not supported yet for this kind of tab");
  EXPECT_EQ(start->path.parent_path().parent_path(), temp / "quillmoor_edit");
  EXPECT_EQ(qmtest::read_file(start->path), "PK-ish");
  // A local file (a search hit) is edited in place even from an archive tab.
  EXPECT_TRUE(std::holds_alternative<edit_target::Local>(edit_target_for(tab, PaneSide::Right, dir / "README.md")));
  // The archive itself is never touched.
  auto missing = prepare_edit(edit_target::Archive{{dir / "broken.zip", "x.txt", "x.txt"}}, &copies);
  // broken.zip cannot be read as an archive, so extraction fails and the caller gets a titled
  // error in place of a copy.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().title, "Cannot extract");
}

// rclone's WebDAV server over a folder, and a tab on it.
class WebDavCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_PEER(qmtest::find_program(qmtest::kRclone).has_value(), qmtest::kRclone);
    // Two folders hold a report.txt with different contents, so a mix-up between the copies shows
    // in what is read back.
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    qmtest::write_file(root / "a/report.txt", "report A");
    qmtest::write_file(root / "b/report.txt", "report B");
    qmtest::write_file(root / "notes.txt", "first line\n");
    auto started = qmtest::start_rclone_webdav(root.path(), scratch.path());
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use server
    // and tab without checking them.
    ASSERT_TRUE(started.has_value()) << started.error();
    // Held in an optional so that a test can stop the server midway with reset. The connection
    // below needs its port, so the server has to be running first.
    server.emplace(std::move(*started));
    connection = qmtest::local_connection(RemoteProtocol::WebDav, server->port());
    auto backend = webdav_connect(connection);
    ASSERT_TRUE(backend.has_value()) << backend.error();
    tab.emplace(Tab::new_remote(RemoteSession{connection, remote_location_prefix(connection), std::move(*backend)}));
  }
  fs::path entry(const std::string& relative) const { return path_join_all(tab->remote->prefix, relative); }
  // Joins one component at a time. For "a/report.txt" the first slash is at 1, so "a" is joined
  // and start becomes 2; no further slash is found, substr clamps the huge length to the end,
  // "report.txt" is joined and the loop breaks. An empty relative path joins one empty component.
  static fs::path path_join_all(fs::path base, const std::string& relative) {
    size_t start = 0;
    while (start <= relative.size()) {
      const size_t slash = relative.find('/', start);
      base = path_join(base, relative.substr(start, slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return base;
  }
  qmtest::ScopedAppLanguage english{1};
  qmtest::TempDir root, scratch, temp;
  std::optional<qmtest::ServerProcess> server;
  RemoteConnection connection;
  // Declared after server, so it is destroyed first and its session ends while the server still
  // exists. It is an optional because it can only be built once the connection succeeds.
  std::optional<Tab> tab;
  TempCopies copies{temp.path()};
  uint64_t counter = 1;
  OpenRecorder host;
};

TEST_F(WebDavCopies, OpeningDownloadsSameNamedFilesToCopiesOfTheirOwn) {
  for (const char* p : {"a/report.txt", "b/report.txt"}) open_entry(*tab, entry(p), false, {false, counter, &copies}, host);
  ASSERT_EQ(host.opened.size(), 2u) << (host.calls.empty() ? "" : host.calls.back());
  EXPECT_EQ(host.calls, (std::vector<std::string>{"viewer", "default", "viewer", "default"}));
  EXPECT_NE(host.opened[0], host.opened[1]);
  EXPECT_EQ(qmtest::read_file(host.opened[0]), "report A");
  EXPECT_EQ(qmtest::read_file(host.opened[1]), "report B");
  // A server that went away: the connection failure, and nothing opened.
  server.reset();
  open_entry(*tab, entry("notes.txt"), false, {false, counter, &copies}, host);
  // Still two: the failed download must not pass a missing or partial copy to a viewer or program.
  ASSERT_EQ(host.opened.size(), 2u);
  EXPECT_EQ(host.calls.back().rfind("error: Cannot connect - ", 0), 0u) << host.calls.back();
}

TEST_F(WebDavCopies, EditRoundTripSendsTheCopyBack) {
  auto start = prepare_edit(edit_target_for(*tab, PaneSide::Right, entry("notes.txt")), &copies);
  ASSERT_TRUE(start) << start.error().title << ": " << start.error().detail;
  // The origin carries what sending back needs. Its remote_path starts at the server's root, while
  // the location shown to the user is the full URL.
  const auto* origin = std::get_if<edit_origin::Remote>(&start->origin);
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(origin->remote_path, "/notes.txt");
  EXPECT_EQ(origin->side, PaneSide::Right);
  EXPECT_EQ(start->location, tab->remote->url_for_path(entry("notes.txt")));
  EXPECT_FALSE(start->note);
  EXPECT_EQ(start->path.parent_path().parent_path(), temp / "quillmoor_edit");
  EXPECT_EQ(qmtest::read_file(start->path), "first line\n");
  // Stands in for an editor saving the file.
  qmtest::write_file(start->path, "first line\nsecond line\n");
  ASSERT_TRUE(send_back_edited_copy(*origin, start->path, &copies));
  // Read straight from the folder rclone serves, not through the tab, so this proves that the
  // bytes reached the server.
  EXPECT_EQ(qmtest::read_file(root / "notes.txt"), "first line\nsecond line\n");
  EXPECT_FALSE(copies.holds_unsent_edits(start->path));
}

TEST_F(WebDavCopies, ACopyWhoseEditsDidNotReachTheServerIsKeptApart) {
  auto start = prepare_edit(edit_target_for(*tab, PaneSide::Left, entry("notes.txt")), &copies);
  ASSERT_TRUE(start);
  qmtest::write_file(start->path, "precious edits\n");
  // Taken by value, so changing the target path leaves start->origin as it was.
  edit_origin::Remote origin = std::get<edit_origin::Remote>(start->origin);
  origin.remote_path = "/no/such/folder/notes.txt";  // the server refuses the upload
  auto sent = send_back_edited_copy(origin, start->path, &copies);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().title, "Cannot send back to server");
  // The message has to name the local copy, since that is now the only place where the edits
  // exist.
  EXPECT_NE(sent.error().detail.find("\n\nThe locally edited copy remains available: " + path_text(start->path)),
            std::string::npos)
      << sent.error().detail;
  // The test marks nothing itself; the failed send has to leave the copy marked. The next
  // prepare_edit relies on that mark to choose another path.
  EXPECT_TRUE(copies.holds_unsent_edits(start->path));
  // Editing the same entry again downloads beside it, never over it.
  auto again = prepare_edit(edit_target_for(*tab, PaneSide::Left, entry("notes.txt")), &copies);
  ASSERT_TRUE(again);
  EXPECT_NE(again->path, start->path);
  EXPECT_EQ(qmtest::read_file(again->path), "first line\n");
  EXPECT_EQ(qmtest::read_file(start->path), "precious edits\n");
}

// xdg-open replaced by a script on PATH that records its arguments.
class DefaultProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* p = std::getenv("PATH")) saved_path_ = p;
    fs::create_directory(dir / "bin");
    // PATH is replaced, not extended, so a real xdg-open on the machine cannot be started by
    // accident. The stub therefore calls mv by its absolute path.
    setenv("PATH", (dir / "bin").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }
  // The script writes one argument per line to args.part and then renames it to args. A test
  // waiting for args to exist thus never reads a half-written list. The body runs after that and
  // decides the output and exit code.
  void stub(const std::string& body) {
    {
      // The inner block closes the stream, so the script is complete on disk before it is made
      // executable and started.
      std::ofstream script(dir / "bin/xdg-open", std::ios::trunc);
      script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << (dir / "args").string()
             << ".part'; done\n/bin/mv '" << (dir / "args").string() << ".part' '" << (dir / "args").string() << "'\n"
             << body;
    }
    fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
  }
  qmtest::TempDir dir;
  std::string saved_path_;
};

TEST_F(DefaultProgram, StartsXdgOpenWithThePathAsItsOnlyArgument) {
  stub("exit 0\n");
  // Spaces, a semicolon and $( ) would be split or expanded if the path went through a shell. The
  // stub would then record several lines or a changed name.
  const fs::path file = dir / "-x; rm -rf y $(z).txt";
  ASSERT_TRUE(platform::open_with_default_handler(file));
  // The call returns without waiting for the program to do its work, so the test polls for the
  // result.
  ASSERT_TRUE(qmtest::eventually([&] { return fs::exists(dir / "args"); })) << "xdg-open never ran";
  EXPECT_EQ(qmtest::read_file(dir / "args"), file.string() + "\n");
  // Otherwise the file from the first run would satisfy the second wait at once.
  fs::remove(dir / "args");
  ASSERT_TRUE(platform::open_with_default_handler("-relative.txt"));
  ASSERT_TRUE(qmtest::eventually([&] { return fs::exists(dir / "args"); }));
  EXPECT_EQ(qmtest::read_file(dir / "args"), "./-relative.txt\n");  // never taken for an option
}

TEST_F(DefaultProgram, AFailureAfterTheStartReachesTheCallback) {
  struct Case {
    std::string body;
    std::string told;
  } cases[] = {
      {"echo 'xdg-open: no method available for opening it' >&2\nexit 3\n",
       "xdg-open: no method available for opening it"},
      {"exit 4\n", "xdg-open: exit code 4"},
  };
  // Starting succeeds in both cases, and the failure is told later. Text on the error stream is
  // passed on as the reason, as with exit 3; with nothing written there, the message is built from
  // the exit code, as with exit 4.
  for (const Case& c : cases) {
    stub(c.body);
    // The callback and the polling test share told, so both take the lock, whichever thread the
    // callback runs on.
    std::mutex lock;
    std::optional<std::string> told;
    ASSERT_TRUE(platform::open_with_default_handler(dir / "file.odt", [&](std::string why) {
      std::lock_guard guard(lock);
      told = std::move(why);
    }));
    ASSERT_TRUE(qmtest::eventually([&] {
      std::lock_guard guard(lock);
      return told.has_value();
    })) << c.body;
    EXPECT_EQ(*told, c.told);
  }
  // The stub's folder is all of PATH, so xdg-open can no longer be found. That failure is returned
  // directly, with no callback given.
  fs::remove(dir / "bin/xdg-open");
  auto missing = platform::open_with_default_handler(dir / "file.odt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("xdg-open: ", 0), 0u) << missing.error();
}

}  // namespace
}  // namespace quillmoor

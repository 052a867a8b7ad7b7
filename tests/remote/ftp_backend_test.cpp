/*
 * Checks the FTP back-end against two real servers and against a scripted one that misbehaves on
 * request. The real-server suite shares one process per server kind among its tests, and each test
 * gets its own connection and folder. The cancel suite starts a slowed server for each test. The
 * scripted suite has its server log the conversation to a file, and the tests read that file to
 * learn which commands were sent and in what order. Tests at the end cover connections that never
 * come about.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include <unistd.h>

#include "remote/ftp_backend.h"
#include "remote/remote_names.h"
#include "remote_servers.h"
#include "remote_test_util.h"
#include "wait.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;
using qmtest::TempDir;

using qmtest::failure;
using qmtest::find;
using qmtest::has;
using qmtest::is;

// ---- against Debian's pyftpdlib and vsftpd -----------------------------------

// Servers differ (listing formats, replies, rename rules): every test here
// runs against both.
enum class FtpServerKind { Pyftpdlib, Vsftpd };

// process is empty when the start failed, and error then says why. The folders are declared first,
// so they outlive the process that serves them.
struct FtpServer {
  std::unique_ptr<TempDir> root, scratch;
  std::optional<qmtest::ServerProcess> process;
  std::string error;
};

// No value means the server can be used; otherwise the text names what is lacking.
std::optional<std::string> ftp_peer_missing(FtpServerKind kind) {
  if (kind == FtpServerKind::Vsftpd) return qmtest::vsftpd_missing();
  if (!qmtest::python_module_available("pyftpdlib")) return std::string(qmtest::kPyftpdlib);
  return std::nullopt;
}

std::map<FtpServerKind, FtpServer>& ftp_servers() {
  // Created at the first call and shared by the real-server tests; std::map keeps references to
  // its elements valid when another is added.
  static std::map<FtpServerKind, FtpServer> servers;
  return servers;
}

class FtpRealServerTest : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  static void SetUpTestSuite() {
    // This runs once before the tests of the suite, where GetParam has no value yet, so both kinds
    // are started here.
    for (FtpServerKind kind : {FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd}) {
      if (ftp_peer_missing(kind)) continue;
      FtpServer& s = ftp_servers()[kind];
      s.root = std::make_unique<TempDir>();
      s.scratch = std::make_unique<TempDir>();
      auto server = kind == FtpServerKind::Vsftpd ? qmtest::start_vsftpd(s.root->path(), s.scratch->path())
                                                  : qmtest::start_pyftpd(s.root->path());
      // A failed start is only stored; SetUp reports it in each test that needs this server.
      if (server) s.process.emplace(std::move(*server));
      else s.error = server.error();
    }
  }
  static void TearDownTestSuite() { ftp_servers().clear(); }
  void SetUp() override {
    auto missing = ftp_peer_missing(GetParam());
    if (missing && GetParam() == FtpServerKind::Vsftpd && ::geteuid() != 0) GTEST_SKIP() << *missing;
    QM_REQUIRE_PEER(!missing, missing.value_or(""));
    // For a kind that was never started this makes an empty entry, and the next line turns that
    // into a failure.
    server = &ftp_servers()[GetParam()];
    ASSERT_TRUE(server->process) << server->error;
    auto connected = ftp_connect(connection());
    ASSERT_TRUE(connected.has_value()) << connected.error();
    ftp = std::move(*connected);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A parameterised test is named like Foo/vsftpd; the part from the slash on would ask for a
    // nested folder.
    name = name.substr(0, name.find('/'));
    // The server process is shared, so a folder of its own keeps a test's listings free of the
    // others' files.
    fs::create_directory(server->root->path() / name);
    // vsftpd shows the whole file system, pyftpdlib its root as "/".
    prefix = GetParam() == FtpServerKind::Vsftpd ? server->root->path().string() : std::string();
    // With the root at /tmp/r, test Foo works in /tmp/r/Foo on vsftpd and in /Foo on pyftpdlib.
    folder = prefix + "/" + name;
  }
  RemoteConnection connection(std::string password = "p") const {
    RemoteConnection c = qmtest::local_connection(RemoteProtocol::Ftp, server->process->port(), std::move(password));
    if (GetParam() == FtpServerKind::Vsftpd) c.username = qmtest::kVsftpdUser;
    return c;
  }
  // The local path of a server path below what the server serves.
  fs::path on_server(const std::string& path) const { return server->root->path() / path.substr(prefix.size() + 1); }

  FtpServer* server = nullptr;
  std::unique_ptr<FtpBackend> ftp;
  std::string prefix;  // server paths of what the server serves start with it
  std::string folder;
  TempDir local;
  qmtest::TestControl ctl;
};

TEST_P(FtpRealServerTest, UploadListAndDownloadKeepEveryByte) {
  const std::string content = qmtest::binary_bytes(300 * 1024);
  qmtest::write_file(local / "up.bin", content);
  auto sent = make_byte_counter();
  TransferResult up = ftp->upload(local / "up.bin", folder + "/a.bin", sent, ctl.control);
  ASSERT_TRUE(is<transfer::Done>(up)) << failure(up);
  EXPECT_EQ(sent->load(), content.size());
  // on_server cuts the prefix and the slash after it: a remaining leading slash would make the
  // path absolute and replace the root when joined.
  EXPECT_EQ(qmtest::read_file(on_server(folder + "/a.bin")), content);

  ASSERT_TRUE(ftp->make_dir(folder + "/sub").has_value());
  auto rows = ftp->list(folder);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  // Exactly two rows: no "." or "..", and no temporary name left over from the upload.
  ASSERT_EQ(rows->size(), 2u);
  const RemoteEntry* a = find(*rows, "a.bin");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size, content.size());
  EXPECT_FALSE(a->is_dir);
  EXPECT_TRUE(a->modified.has_value());
  ASSERT_NE(find(*rows, "sub"), nullptr);
  EXPECT_TRUE(find(*rows, "sub")->is_dir);

  // The target exists beforehand, so the download has to replace it and not append to it.
  qmtest::write_file(local / "down.bin", "older content");
  auto received = make_byte_counter();
  TransferResult down = ftp->download(folder + "/a.bin", local / "down.bin", received, ctl.control);
  ASSERT_TRUE(is<transfer::Done>(down)) << failure(down);
  EXPECT_EQ(received->load(), content.size());
  EXPECT_EQ(qmtest::read_file(local / "down.bin"), content);
  // The received data must leave no second file beside the target.
  EXPECT_EQ(qmtest::folder_names(local.path()), (std::vector<std::string>{"down.bin", "up.bin"}));
}

TEST_P(FtpRealServerTest, FolderCommandsAndRename) {
  ASSERT_TRUE(ftp->make_dir(folder + "/new").has_value());
  EXPECT_TRUE(fs::is_directory(on_server(folder + "/new")));
  // The taken name is reported in the back-end's own words, not as the server's reply.
  EXPECT_EQ(qmtest::error_of(ftp->make_dir(folder + "/new")), name_taken_text(folder + "/new"));
  qmtest::write_file(on_server(folder + "/f.txt"), "x");
  ASSERT_TRUE(ftp->rename(folder + "/f.txt", folder + "/new/g.txt").has_value());
  EXPECT_TRUE(fs::exists(on_server(folder + "/new/g.txt")));
  EXPECT_FALSE(fs::exists(on_server(folder + "/f.txt")));

  auto not_empty = ftp->remove_dir(folder + "/new");
  ASSERT_FALSE(not_empty.has_value());
  // The code stands twice: once in brackets, then again as the start of the server's reply text.
  EXPECT_TRUE(not_empty.error().starts_with("Invalid response: [550] 550 ")) << not_empty.error();
  ASSERT_TRUE(ftp->remove_file(folder + "/new/g.txt").has_value());
  ASSERT_TRUE(ftp->remove_dir(folder + "/new").has_value());
  EXPECT_EQ(qmtest::folder_names(on_server(folder)), std::vector<std::string>{});

  auto missing = ftp->rename(folder + "/none", folder + "/other");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("Invalid response: [550] ")) << missing.error();
}

// RNTO replaces on both servers: a name another program took after the folder
// was listed is asked about first, and the rename refused.
TEST_P(FtpRealServerTest, RenameOntoANameTakenSinceTheListingIsRefused) {
  qmtest::write_file(on_server(folder + "/mine.txt"), "mine");
  // The listing comes before the two names are created, so a check against remembered rows would
  // miss them.
  ASSERT_TRUE(ftp->list(folder).has_value());
  qmtest::write_file(on_server(folder + "/race.txt"), "made by another program");
  fs::create_directory(on_server(folder + "/race dir"));
  for (const char* taken : {"/race.txt", "/race dir"}) {
    SCOPED_TRACE(taken);
    auto onto = ftp->rename(folder + "/mine.txt", folder + taken);
    ASSERT_FALSE(onto.has_value()) << "renamed onto " << taken;
    EXPECT_EQ(onto.error(), name_taken_text(folder + taken));
  }
  EXPECT_EQ(qmtest::read_file(on_server(folder + "/race.txt")), "made by another program");
  // Refusals must leave the source in place too; the rename to a free name then shows that the
  // session still works.
  EXPECT_EQ(qmtest::read_file(on_server(folder + "/mine.txt")), "mine");
  ASSERT_TRUE(ftp->rename(folder + "/mine.txt", folder + "/free.txt").has_value());
  EXPECT_EQ(qmtest::read_file(on_server(folder + "/free.txt")), "mine");
}

TEST_P(FtpRealServerTest, RemoveRecursiveTakesTheWholeTree) {
  fs::create_directories(on_server(folder + "/tree/d/e"));
  qmtest::write_file(on_server(folder + "/tree/x.txt"), "x");
  qmtest::write_file(on_server(folder + "/tree/d/y.txt"), "y");
  qmtest::write_file(on_server(folder + "/lone.txt"), "z");
  // The trailing slash must not matter. Files at two depths and the empty folder e make the
  // removal go down and work upward, as RMD refuses a folder that still has entries.
  ASSERT_TRUE(ftp->remove_recursive(folder + "/tree/", true).has_value());
  ASSERT_TRUE(ftp->remove_recursive(folder + "/lone.txt", false).has_value());
  EXPECT_EQ(qmtest::folder_names(on_server(folder)), std::vector<std::string>{});
}

// Names that start with '.' are entries like any other: vsftpd leaves them
// out of a plain LIST, so a folder would download without them and a
// removal would find it not empty.
TEST_P(FtpRealServerTest, HiddenNamesAreListedAndRemovedWithTheirFolder) {
  fs::create_directories(on_server(folder + "/tree/.hdir"));
  qmtest::write_file(on_server(folder + "/tree/.hidden"), "h");
  qmtest::write_file(on_server(folder + "/tree/.hdir/inner"), "i");
  qmtest::write_file(on_server(folder + "/tree/shown"), "s");
  for (int round = 0; round < 2; ++round) {  // the first listing of a connection and a later one
    SCOPED_TRACE(round);
    auto rows = ftp->list(folder + "/tree");
    ASSERT_TRUE(rows.has_value()) << rows.error();
    std::vector<std::string> names;
    // The added slash marks folders, so one comparison covers names and kinds.
    for (const RemoteEntry& e : *rows) names.push_back(e.name + (e.is_dir ? "/" : ""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hdir/", ".hidden", "shown"}));
  }
  // Here the folder's own name is hidden, and its path must open like any other.
  auto none = ftp->list(folder + "/tree/.hdir");
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_EQ(none->size(), 1u);
  auto removed = ftp->remove_recursive(folder + "/tree", true);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_EQ(qmtest::folder_names(on_server(folder)), std::vector<std::string>{});
}

// A link lists as what it points to, as an SFTP or local one: /bin ->
// usr/bin is a folder that opens. One that leads nowhere keeps its own line;
// removing the link that lists as a folder removes the link only.
TEST_P(FtpRealServerTest, LinksListAsWhatTheyPointTo) {
  fs::create_directories(on_server(folder + "/usr/bin"));
  qmtest::write_file(on_server(folder + "/usr/bin/tool"), "tool");
  qmtest::write_file(on_server(folder + "/file.txt"), "twelve bytes");
  // The target is relative, so it leads to the same folder whether the server shows the whole file
  // system or only its root.
  fs::create_directory_symlink("usr/bin", on_server(folder + "/bin"));
  fs::create_symlink("file.txt", on_server(folder + "/file_link"));
  fs::create_symlink("nowhere", on_server(folder + "/dangling"));
  auto rows = ftp->list(folder);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  const RemoteEntry* bin = find(*rows, "bin");
  ASSERT_NE(bin, nullptr);
  EXPECT_TRUE(bin->is_dir);
  EXPECT_TRUE(bin->is_link);
  const RemoteEntry* file_link = find(*rows, "file_link");
  ASSERT_NE(file_link, nullptr);
  EXPECT_FALSE(file_link->is_dir);
  // The size of file.txt; the link itself would give 8, the length of its target text.
  EXPECT_EQ(file_link->size, 12u);
  if (const RemoteEntry* dangling = find(*rows, "dangling")) {  // pyftpdlib leaves it out
    EXPECT_FALSE(dangling->is_dir);
    // 7 is the length of "nowhere", the size of the link itself.
    EXPECT_EQ(dangling->size, 7u);
  }
  auto inside = ftp->list(folder + "/bin");
  ASSERT_TRUE(inside.has_value()) << inside.error();
  ASSERT_EQ(inside->size(), 1u);
  EXPECT_EQ(inside->front().name, "tool");
  // The session still stands where it began: a later listing sees the same.
  auto again = ftp->list(folder);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->size(), rows->size());
  // A trailing slash makes a path follow a link, which would point the removal at the target's
  // content. The link is made again after each round for the next spelling.
  for (const std::string& given : {folder + "/bin", folder + "/bin/"}) {
    SCOPED_TRACE(given);
    auto removed = ftp->remove_recursive(given, true);
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_FALSE(fs::is_symlink(on_server(folder + "/bin")));
    EXPECT_TRUE(fs::exists(on_server(folder + "/usr/bin/tool")));
    fs::create_directory_symlink("usr/bin", on_server(folder + "/bin"));
  }
}

TEST_P(FtpRealServerTest, MissingFileLeavesTheLocalFileAsItWas) {
  qmtest::write_file(local / "keep.txt", "mine");
  TransferResult r = ftp->download(folder + "/nothing.bin", local / "keep.txt", make_byte_counter(), ctl.control);
  ASSERT_TRUE(is<transfer::Failed>(r));
  EXPECT_TRUE(failure(r).starts_with("Invalid response: [550] 550 ")) << failure(r);
  EXPECT_EQ(qmtest::read_file(local / "keep.txt"), "mine");
  EXPECT_EQ(qmtest::folder_names(local.path()), std::vector<std::string>{"keep.txt"});
  // The session goes on after a refusal.
  EXPECT_TRUE(ftp->list(folder).has_value());
}

TEST_P(FtpRealServerTest, LineBreaksNeverReachTheServer) {
  // Sent as written, this would be two commands, the second removing the test's empty folder; the
  // check that the folder still exists shows it never ran.
  auto r = ftp->make_dir(folder + "/a\r\nRMD " + folder);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Connection error: FTP command must not contain CR or LF");
  TransferResult d = ftp->download(folder + "/x\n", local / "x", make_byte_counter(), ctl.control);
  EXPECT_EQ(failure(d), "Connection error: FTP command must not contain CR or LF");
  EXPECT_TRUE(fs::is_directory(on_server(folder)));
  EXPECT_TRUE(qmtest::folder_names(local.path()).empty());
}

TEST_P(FtpRealServerTest, WrongPasswordFailsWithTheReplyAndWithoutThePassword) {
  if (GetParam() == FtpServerKind::Vsftpd) GTEST_SKIP() << "the vsftpd peer takes anonymous logins: no password to get wrong";
  auto r = ftp_connect(connection("Wr0ng-secret"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Invalid response: [530] 530 ")) << r.error();
  EXPECT_FALSE(has(r.error(), "Wr0ng-secret"));
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpRealServerTest, ::testing::Values(FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd),
                         [](const auto& info) {
                           return std::string(info.param == FtpServerKind::Vsftpd ? "vsftpd" : "pyftpdlib");
                         });

// ---- cancel, against a server that sends slowly ------------------------------

class FtpCancelTest : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  void SetUp() override {
    auto missing = ftp_peer_missing(GetParam());
    if (missing && GetParam() == FtpServerKind::Vsftpd && ::geteuid() != 0) GTEST_SKIP() << *missing;
    QM_REQUIRE_PEER(!missing, missing.value_or(""));
    const bool vsftpd = GetParam() == FtpServerKind::Vsftpd;
    auto started = vsftpd ? qmtest::start_vsftpd(root.path(), scratch.path(), 64 * 1024)
                          : qmtest::start_pyftpd(root.path(), 64 * 1024);
    ASSERT_TRUE(started.has_value()) << started.error();
    server.emplace(std::move(*started));
    RemoteConnection c = qmtest::local_connection(RemoteProtocol::Ftp, server->port());
    if (vsftpd) c.username = qmtest::kVsftpdUser;
    auto connected = ftp_connect(c);
    ASSERT_TRUE(connected.has_value()) << connected.error();
    ftp = std::move(*connected);
    prefix = vsftpd ? root.path().string() : std::string();
  }
  // Order matters on destruction: ftp closes first, then the server goes, then the folders it
  // serves.
  TempDir root, scratch, local;
  std::string prefix;  // vsftpd shows the whole file system
  std::optional<qmtest::ServerProcess> server;
  std::unique_ptr<FtpBackend> ftp;
  qmtest::TestControl ctl;
};

TEST_P(FtpCancelTest, CancelDuringADownloadKeepsTheOldFile) {
  qmtest::write_file(root / "big.bin", qmtest::binary_bytes(2 << 20));
  qmtest::write_file(local / "big.bin", "previous");
  auto bytes = make_byte_counter();
  TransferResult r;
  {
    // The helper gets the byte counter so that Cancel comes while data flows; the block ends its
    // life before the result is examined.
    qmtest::SendWhenMoving cancel(bytes, 1, ctl.sender, quillops::control::Cancel{});
    r = ftp->download(prefix + "/big.bin", local / "big.bin", bytes, ctl.control);
  }
  ASSERT_TRUE(is<transfer::Cancelled>(r)) << failure(r);
  // Fewer than 2097152 bytes show that the transfer was cut short and had not just finished before
  // the message was seen.
  EXPECT_LT(bytes->load(), 2u << 20);
  // Neither the old content nor the folder may show traces of the part received.
  EXPECT_EQ(qmtest::read_file(local / "big.bin"), "previous");
  EXPECT_EQ(qmtest::folder_names(local.path()), std::vector<std::string>{"big.bin"});
  // The same back-end serves the next request.
  auto rows = ftp->list(prefix + "/");
  ASSERT_TRUE(rows.has_value()) << rows.error();
}

TEST_P(FtpCancelTest, CancelDuringAnUpload) {
  qmtest::write_file(local / "big.bin", qmtest::binary_bytes(2 << 20));
  auto bytes = make_byte_counter();
  TransferResult r;
  {
    qmtest::SendWhenMoving cancel(bytes, 1, ctl.sender, quillops::control::Cancel{});
    r = ftp->upload(local / "big.bin", prefix + "/big.bin", bytes, ctl.control);
  }
  // The socket buffers may have taken the whole file: the server had not.
  ASSERT_TRUE(is<transfer::Cancelled>(r)) << failure(r);
  EXPECT_FALSE(fs::exists(root / "big.bin")) << "a cancelled upload left a file under its name";
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpCancelTest, ::testing::Values(FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd),
                         [](const auto& info) {
                           return std::string(info.param == FtpServerKind::Vsftpd ? "vsftpd" : "pyftpdlib");
                         });

// ---- scripted answers --------------------------------------------------------

class FtpScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override { QM_REQUIRE_PEER(fs::exists(qmtest::kPython), "/usr/bin/python3"); }
  // Starts the scripted server with `options` and logs in; the test body
  // asserts the result, so a failure never goes on without a back-end.
  ::testing::AssertionResult start(std::vector<std::string> options, RemoteTimeouts timeouts = {}) {
    auto started = qmtest::start_ftp_scripted(log, options);
    if (!started) return ::testing::AssertionFailure() << started.error();
    // emplace drops the server of an earlier call, so a test can start several in turn.
    server.emplace(std::move(*started));
    auto connected = ftp_connect(qmtest::local_connection(RemoteProtocol::Ftp, server->port()), timeouts);
    if (!connected) return ::testing::AssertionFailure() << connected.error();
    ftp = std::move(*connected);
    return ::testing::AssertionSuccess();
  }
  std::string listing_file(const std::string& text) {
    // One file is reused: a second call in the same test replaces the text of the first.
    qmtest::write_file(dir / "listing.txt", text);
    return (dir / "listing.txt").string();
  }
  std::vector<std::string> wire() const {
    // The log is read afresh each time, so a test can poll it while the server still writes; a log
    // not yet there gives no lines.
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // Matches the start of a line: "RMD" finds any removal, and "LIST /pub" would also find /public.
  bool sent(std::string_view prefix) const {
    for (const auto& l : wire())
      if (l.starts_with(prefix)) return true;
    return false;
  }
  TempDir dir, local;
  // Built from dir, which therefore has to be declared first.
  fs::path log = dir / "wire.log";
  std::optional<qmtest::ServerProcess> server;
  std::unique_ptr<FtpBackend> ftp;
  qmtest::TestControl ctl;
};

// Dropping the back-end closes the control connection without QUIT, whose
// answer a server that stopped answering would make us wait for.
TEST_F(FtpScriptedTest, DroppingTheBackEndSendsNoQuit) {
  ASSERT_TRUE(start({}));
  ASSERT_TRUE(ftp->make_dir("/d").has_value());
  ftp.reset();
  // The server notes the close in its own time. Only once that line is there does the absence of
  // QUIT mean anything.
  ASSERT_TRUE(qmtest::eventually([&] { return sent("SESSION CLOSED"); })) << "the connection stayed open";
  EXPECT_FALSE(sent("QUIT"));
}

TEST_F(FtpScriptedTest, DosAndFactsListings) {
  ASSERT_TRUE(start({"--listing", listing_file("01-02-03  04:05PM       <DIR>          Folder\r\n"
                                   "12-31-99  11:59AM            1,024 old.txt\r\n"
                                   "type=file;size=42;modify=20230102030405; facts.bin\r\n"
                                   "type=cdir;modify=20230102030405; /pub\r\n")}));
  auto rows = ftp->list("/pub");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  // Four lines give three rows: the cdir entry describes the listed folder itself and is left out.
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].name, "Folder");
  EXPECT_TRUE((*rows)[0].is_dir);
  // The comma in 1,024 groups digits and is not the end of the number.
  EXPECT_EQ((*rows)[1].size, 1024u);
  EXPECT_EQ((*rows)[2].modified, qmtest::utc_file_time(2023, 1, 2, 3, 4, 5));
  // The path goes with LIST itself, so the session's working folder is never changed.
  EXPECT_TRUE(sent("LIST /pub"));
  EXPECT_FALSE(sent("CWD"));
}

TEST_F(FtpScriptedTest, DataGoesToTheControlPeerWhateverPasvNames) {
  ASSERT_TRUE(start({"--pasv-host", "127.0.0.2", "--listing", listing_file("-rw-r--r-- 1 u g 4 Jan 01 2020 real.txt\r\n")}));
  auto rows = ftp->list("/");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  // A row that arrives proves the data connection worked although the PASV reply named another
  // address.
  EXPECT_EQ((*rows)[0].name, "real.txt");
  EXPECT_FALSE(sent("DECOY"));
}

TEST_F(FtpScriptedTest, BinaryTransfersFullPathsAndNoPassAfter230) {
  // Bare and paired line ends, which a text-mode transfer would alter.
  qmtest::write_file(dir / "retr.bin", "\r\n\n\r");
  // A 230 reply to USER completes the login, so no password may follow.
  ASSERT_TRUE(start({"--retr", (dir / "retr.bin").string(), "--reply", "USER=230 welcome without a password"}));
  TransferResult down = ftp->download("/d/f.bin", local / "f.bin", make_byte_counter(), ctl.control);
  ASSERT_TRUE(is<transfer::Done>(down)) << failure(down);
  EXPECT_EQ(qmtest::read_file(local / "f.bin"), "\r\n\n\r");
  TransferResult up = ftp->upload(local / "f.bin", "/d/g.bin", make_byte_counter(), ctl.control);
  ASSERT_TRUE(is<transfer::Done>(up)) << failure(up);

  std::vector<std::string> w = wire();
  EXPECT_FALSE(sent("PASS"));
  EXPECT_FALSE(sent("CWD"));
  EXPECT_FALSE(sent("EPSV"));
  // Gives the index of an exact line, or w.size() when it is absent. An absent line thus counts as
  // later than all others, which is why RETR is first shown to be present.
  auto at = [&](std::string_view line) { return std::find(w.begin(), w.end(), line) - w.begin(); };
  ASSERT_LT(at("RETR /d/f.bin"), static_cast<long>(w.size()));
  // The upload goes to a hidden name beside the file, then takes its name.
  EXPECT_EQ(at("STOR /d/g.bin"), static_cast<long>(w.size()));
  auto stored = std::find_if(w.begin(), w.end(), [](const std::string& l) { return l.starts_with("STOR /d/.quillmoor-"); });
  ASSERT_NE(stored, w.end());
  const std::string temp = stored->substr(5);
  EXPECT_LT(stored - w.begin(), at("RNFR " + temp));
  // Adjacent lines are required. Were RNFR absent, the left side would be w.size() + 1, which the
  // right side can't reach.
  EXPECT_EQ(at("RNFR " + temp) + 1, at("RNTO /d/g.bin"));
  EXPECT_LT(at("TYPE I"), at("RETR /d/f.bin"));
}

// vsftpd answers a listing of a folder it may not read with the folder's
// own line: that is the folder's error, never a copy of it inside itself.
// A folder that really holds one of its own name, and lets us in, lists it.
TEST_F(FtpScriptedTest, AListingThatNamesOnlyTheFolderItselfIsTheFoldersError) {
  // line is what LIST answers for /pub/noaccess, cwd the reply when the folder is entered. The
  // same line means an error with 550 and a real subfolder of that name with 250.
  struct Case {
    std::string line;
    std::string cwd;
    bool refused;
  };
  const Case cases[] = {
      {"drwx------    3 0        0            4096 Dec 17 20:15 noaccess\r\n", "550 Failed to change directory.", true},
      {"drwx------    3 0        0            4096 Dec 17 20:15 /pub/noaccess\r\n", "550 Failed to change directory.", true},
      {"drwxr-xr-x    3 0        0            4096 Dec 17 20:15 noaccess\r\n", "250 Directory successfully changed.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh log per round, so that sent() can't find commands of the round before.
    fs::remove(log);
    ASSERT_TRUE(start({"--listing", listing_file(c.line), "--reply", "CWD=" + c.cwd}));
    auto rows = ftp->list("/pub/noaccess");
    if (c.refused) {
      ASSERT_FALSE(rows.has_value()) << rows->size() << " entries";
      EXPECT_EQ(rows.error(), listing_refused_text("/pub/noaccess"));
      // Removal depends on the listing: when that fails, nothing may be deleted on the guess that
      // the folder is empty.
      auto removed = ftp->remove_recursive("/pub/noaccess", true);
      ASSERT_FALSE(removed.has_value());
      EXPECT_FALSE(sent("RMD")) << "a folder that could not be listed was removed";
    } else {
      ASSERT_TRUE(rows.has_value()) << rows.error();
      ASSERT_EQ(rows->size(), 1u);
      EXPECT_EQ((*rows)[0].name, "noaccess");
    }
  }
}

// A server that drops the connections of a download paused for long: after
// Resume the download goes on where it stopped (REST) and arrives whole.
TEST_F(FtpScriptedTest, ADownloadWhoseConnectionWasDroppedDuringAPauseGoesOnWhereItStopped) {
  // 3145728 bytes, so the drop after 1000000 falls well inside the file.
  const std::string content = qmtest::binary_bytes(3 << 20, 23);
  qmtest::write_file(dir / "retr.bin", content);
  ASSERT_TRUE(start({"--retr", (dir / "retr.bin").string(), "--drop-after", "1000000"}));
  auto bytes = make_byte_counter();
  // Lets the owner thread stop waiting if the download ends early, so join does not sit out the
  // full limits.
  std::atomic<bool> returned{false};
  std::thread owner([&] {
    qmtest::eventually([&] { return bytes->load() > 0 || returned; });
    ctl.sender.send(quillops::OpControl{quillops::control::Pause{}});
    // Resume is held back until the log shows the drop; sent earlier, the download could go on
    // over the old connection and need no REST.
    qmtest::eventually([&] { return sent("DROPPED") || returned; });
    ctl.sender.send(quillops::OpControl{quillops::control::Resume{}});
  });
  TransferResult r = ftp->download("/d/f.bin", local / "f.bin", bytes, ctl.control);
  returned = true;
  owner.join();
  ASSERT_TRUE(is<transfer::Done>(r)) << failure(r);
  EXPECT_TRUE(qmtest::read_file(local / "f.bin") == content) << "the file arrived changed";
  // Bytes received before the drop are counted once: 1000000 from the first connection and 2145728
  // from the second.
  EXPECT_EQ(bytes->load(), content.size());
  EXPECT_TRUE(sent("REST 1000000"));
}

TEST_F(FtpScriptedTest, ReplyCodesOutsideTheAcceptedOnesFailWithTheirText) {
  // For MKD a 250 is refused although it signals success; 257 is the reply that command has.
  ASSERT_TRUE(start({"--reply", "MKD=250 made it anyway", "--reply", "DELE=550-no such file\\n550 really not"}));
  auto made = ftp->make_dir("/x");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "Invalid response: [250] 250 made it anyway");
  auto removed = ftp->remove_file("/x");
  ASSERT_FALSE(removed.has_value());
  // Both lines of the reply are kept, joined by CR LF.
  EXPECT_EQ(removed.error(), "Invalid response: [550] 550-no such file\r\n550 really not");
}

TEST_F(FtpScriptedTest, AConnectionClosedInsideAMultiLineReplyFailsWithItsText) {
  const std::string closed = "Connection error: connection closed during multiline response";
  // The hyphen after 257 opens a multi-line reply that ends only with a line starting "257 "; the
  // connection closes before one comes.
  ASSERT_TRUE(start({"--hangup", "MKD=257-made, and more to say"}));
  auto made = ftp->make_dir("/x");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), closed);
  // A second server with its own log, because here the login itself breaks and start() would
  // report that as a failed set-up.
  auto login = qmtest::start_ftp_scripted(dir / "login.log", {"--hangup", "USER=331-a password, and more to say"});
  ASSERT_TRUE(login.has_value()) << login.error();
  auto r = ftp_connect(qmtest::local_connection(RemoteProtocol::Ftp, login->port()));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), closed);
}

// A server without MLST: the folder's listing says whether the name is taken.
TEST_F(FtpScriptedTest, WithoutMlstTheListingGuardsARename) {
  ASSERT_TRUE(start({"--reply", "MLST=500 Unknown command", "--listing",
                     listing_file("-rw-r--r-- 1 u g 5 Jan 01 2020 race.txt\r\n")}));
  auto onto = ftp->rename("/dir/mine.txt", "/dir/race.txt");
  ASSERT_FALSE(onto.has_value());
  EXPECT_EQ(onto.error(), name_taken_text("/dir/race.txt"));
  // Has to be checked before the second rename, which does send RNFR.
  EXPECT_FALSE(sent("RNFR"));
  EXPECT_TRUE(sent("LIST /dir")) << "the folder was not listed";
  // The same listing has no free.txt, so this name passes the check.
  ASSERT_TRUE(ftp->rename("/dir/mine.txt", "/dir/free.txt").has_value());
  EXPECT_TRUE(sent("RNTO /dir/free.txt"));
}

TEST_F(FtpScriptedTest, APasswordEchoedByTheServerIsBlankedOut) {
  // start() isn't used because the login is meant to fail.
  auto started = qmtest::start_ftp_scripted(log, {"--reply", "PASS=530 wrong password s3cret-pw, try again"});
  ASSERT_TRUE(started.has_value()) << started.error();
  auto r = ftp_connect(qmtest::local_connection(RemoteProtocol::Ftp, started->port(), "s3cret-pw"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Invalid response: [530] 530 wrong password ***, try again");
}

TEST_F(FtpScriptedTest, HostileNamesAreDroppedAndRecursiveRemovalRefuses) {
  ASSERT_TRUE(start({"--listing", listing_file("-rw-r--r-- 1 u g 5 Jan 01 2020 ok.txt\r\n"
                                   "-rw-r--r-- 1 u g 5 Jan 01 2020 ../../etc/passwd\r\n"
                                   "drwxr-xr-x 2 u g 5 Jan 01 2020 ..\\..\\windows\r\n"
                                   "drwxr-xr-x 2 u g 5 Jan 01 2020 ..\r\n")}));
  auto rows = ftp->list("/d");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  // Of four lines only ok.txt stays: the others contain a separator or are "..", and joined to a
  // local path could lead outside the folder.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].name, "ok.txt");
  // Listing drops such names quietly, but a removal must stop at them, and before the first DELE,
  // so even ok.txt is untouched.
  auto removed = ftp->remove_recursive("/d", true);
  ASSERT_FALSE(removed.has_value());
  EXPECT_TRUE(has(removed.error(), "../../etc/passwd")) << removed.error();
  EXPECT_FALSE(sent("DELE"));
  EXPECT_FALSE(sent("RMD"));
}

TEST_F(FtpScriptedTest, AServerThatStopsSendingEndsInAReadTimeOut) {
  // The checks below compare message texts, so the language is fixed.
  qmtest::EnglishTexts english;
  qmtest::write_file(dir / "retr.bin", std::string(100000, 'x'));
  qmtest::write_file(local / "f.bin", "kept");
  RemoteTimeouts quick;
  quick.read = 300ms;
  // 1000 of 100000 bytes arrive, then silence until the shortened read limit runs out.
  ASSERT_TRUE(start({"--retr", (dir / "retr.bin").string(), "--stall-after", "1000"}, quick));
  TransferResult r = ftp->download("/f.bin", local / "f.bin", make_byte_counter(), ctl.control);
  ASSERT_TRUE(is<transfer::Failed>(r));
  EXPECT_TRUE(failure(r).starts_with("Connection error: ")) << failure(r);
  EXPECT_TRUE(has(failure(r), "read time-out")) << failure(r);
  // The 1000 bytes must not have reached the target name.
  EXPECT_EQ(qmtest::read_file(local / "f.bin"), "kept");
  EXPECT_EQ(qmtest::folder_names(local.path()), std::vector<std::string>{"f.bin"});
}

TEST_F(FtpScriptedTest, ANoAnswerToACommandEndsInAReadTimeOut) {
  qmtest::EnglishTexts english;
  RemoteTimeouts quick;
  quick.read = 300ms;
  // A login slower than the read time-out still succeeds: the connect
  // time-out bounds it, so only the unanswered command can time out.
  ASSERT_TRUE(start({"--silent", "PASV", "--slow-login", "0.6"}, quick));
  auto rows = ftp->list("/");
  ASSERT_FALSE(rows.has_value());
  // The limit shows up in the text, 300 ms, while the login took 0.6 s.
  EXPECT_EQ(rows.error(), "Connection error: the server sent nothing for 300 ms (read time-out)");
}

TEST(FtpDeadServerTest, ASilentServerEndsInAConnectTimeOut) {
  qmtest::EnglishTexts english;
  qmtest::DeadListener dead;
  RemoteTimeouts quick;
  // Only the connect limit is shortened, and the error text shows which limit ended the wait.
  quick.connect = 300ms;
  auto r = ftp_connect(qmtest::local_connection(RemoteProtocol::Ftp, dead.port()), quick);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Connection error: ")) << r.error();
  EXPECT_TRUE(has(r.error(), "connect time-out")) << r.error();
}

TEST(FtpConnectTest, ARefusedPortIsAConnectionError) {
  // The port number is kept after its listener is gone, so that nothing answers there.
  uint16_t port;
  { qmtest::DeadListener closed; port = closed.port(); }
  auto r = ftp_connect(qmtest::local_connection(RemoteProtocol::Ftp, port));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Connection error: ")) << r.error();
}

TEST(FtpConnectTest, AHostThatWouldChangeTheUrlIsRefused) {
  auto c = qmtest::local_connection(RemoteProtocol::Ftp, 21);
  // In a URL the slash ends the host part, so this would lead to evil.example and not to
  // 127.0.0.1.
  c.host = "evil.example/x@127.0.0.1";
  auto r = ftp_connect(c);
  ASSERT_FALSE(r.has_value());
}

}  // namespace
}  // namespace quillmoor

/*
 * Drives WebDavBackend against real and scripted servers. Suite-long rclone and Apache servers
 * check ordinary file work, further rclone servers add TLS certificates or a slow line, and a
 * scripted HTTP server gives answers that a real one seldom gives. A test usually connects with
 * webdav_connect, which already lists the root folder and so reports many failures itself, then
 * calls the backend and compares the outcome with the server's disk, the local folder or the
 * request log. Transfers block the calling thread, so pause and cancel messages come from a helper
 * that watches the shared byte counter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <map>
#include <sstream>

#include "remote/curl_easy.h"
#include "remote/http_status.h"
#include "remote/webdav_backend.h"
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

// ---- against real servers: rclone serve webdav, Apache mod_dav --------------

// One server of each kind for the whole suite, each test in a folder of its own.
class WebDavRealServerTest : public ::testing::TestWithParam<qmtest::DavServer> {
 protected:
  // The folders are declared before the process, so the process is destroyed first and the folders
  // it serves go after it. When the start failed, process stays empty and error holds the reason.
  struct Running {
    TempDir root, scratch;
    std::optional<qmtest::ServerProcess> process;
    std::string error;
  };
  // Started with the suite: a server's threads outlive each test.
  static void SetUpTestSuite() {
    for (qmtest::DavServer kind : {qmtest::DavServer::Rclone, qmtest::DavServer::Apache}) {
      // A server that is not installed gets no entry here; SetUp deals with it for the tests of
      // that kind.
      if (qmtest::dav_server_missing(kind)) continue;
      auto& running = servers_[kind];
      running = std::make_unique<Running>();
      auto started = qmtest::start_dav_server(kind, running->root.path(), running->scratch.path());
      if (started) running->process.emplace(std::move(*started));
      else running->error = started.error();
    }
  }
  // Destroys the processes and their folders at the end of the suite rather than during the
  // destruction of statics at program exit.
  static void TearDownTestSuite() { servers_.clear(); }
  void SetUp() override {
    auto missing = qmtest::dav_server_missing(GetParam());
    QM_REQUIRE_PEER(!missing, missing.value_or(""));
    // Indexing the map inserts a null pointer for an unknown kind, so the next line tests the
    // pointer before it looks at the process.
    auto& running = servers_[GetParam()];
    ASSERT_TRUE(running && running->process) << (running ? running->error : "not started");
    server_ = &*running->process;
    root_ = &running->root;
    folder = "/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A parameterised test's name has the form Name/Parameter, so folder is "/Name/Parameter" at
    // first. The search starts at 1 to pass over the leading slash, and the cut leaves "/Name".
    folder = folder.substr(0, folder.find('/', 1));  // without the parameter's part
    // Any earlier content is removed, so the exact folder listings at the end of the tests hold.
    fs::remove_all(on_server(folder));
    fs::create_directory(on_server(folder));
    auto connected = webdav_connect(qmtest::local_connection(RemoteProtocol::WebDav, server_->port()));
    ASSERT_TRUE(connected.has_value()) << connected.error();
    dav = std::move(*connected);
  }
  // Turns a server path into the path on disk. The leading slash must go: joining a filesystem
  // path with an absolute one discards the left side, so "/x" would point outside the root.
  fs::path on_server(const std::string& path) const { return root_->path() / path.substr(1); }

  static inline std::map<qmtest::DavServer, std::unique_ptr<Running>> servers_;
  const qmtest::ServerProcess* server_ = nullptr;
  const TempDir* root_ = nullptr;

  std::unique_ptr<WebDavBackend> dav;
  std::string folder;
  TempDir local;
  qmtest::TestControl ctl;
};

TEST_P(WebDavRealServerTest, UploadListAndDownloadKeepEveryByte) {
  const std::string content = qmtest::binary_bytes(300 * 1024);
  qmtest::write_file(local / "up.bin", content);
  auto sent = make_byte_counter();
  // A space, a percent sign and a two-byte UTF-8 letter need escaping in a URL. Were the percent
  // sign sent as it is, "%c" would be a broken escape.
  const std::string name = "a b%c\xC3\xA9.bin";
  TransferResult up = dav->upload(local / "up.bin", folder + "/" + name, sent, ctl.control);
  ASSERT_TRUE(is<transfer::Done>(up)) << failure(up);
  EXPECT_EQ(sent->load(), content.size());
  // Reads the disk and not the server's answer, since a name encoded wrongly in both directions
  // would look right through the client.
  EXPECT_EQ(qmtest::read_file(on_server(folder + "/" + name)), content);

  ASSERT_TRUE(dav->make_dir(folder + "/sub").has_value());
  auto rows = dav->list(folder);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  // A WebDAV listing also reports the folder that was asked for. Two rows mean that it was left
  // out and only the file and "sub" remain.
  ASSERT_EQ(rows->size(), 2u);
  const RemoteEntry* a = find(*rows, name);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size, content.size());
  EXPECT_FALSE(a->is_dir);
  EXPECT_TRUE(a->modified.has_value());
  ASSERT_NE(find(*rows, "sub"), nullptr);
  EXPECT_TRUE(find(*rows, "sub")->is_dir);

  // The download has to replace a file that already exists, not just create one.
  qmtest::write_file(local / "down.bin", "older content");
  auto received = make_byte_counter();
  TransferResult down = dav->download(folder + "/" + name, local / "down.bin", received, ctl.control);
  ASSERT_TRUE(is<transfer::Done>(down)) << failure(down);
  EXPECT_EQ(received->load(), content.size());
  EXPECT_EQ(qmtest::read_file(local / "down.bin"), content);
  // Only the two expected files may remain, so a temporary file left by the download would fail
  // here.
  EXPECT_EQ(qmtest::folder_names(local.path()), (std::vector<std::string>{"down.bin", "up.bin"}));
}

TEST_P(WebDavRealServerTest, FolderCommandsAndRename) {
  ASSERT_TRUE(dav->make_dir(folder + "/new").has_value());
  EXPECT_TRUE(fs::is_directory(on_server(folder + "/new")));
  // A second one of the same name is refused by its name, not by "405"
  // (rclone's MKCOL takes an existing folder).
  if (GetParam() == qmtest::DavServer::Apache) {
    EXPECT_EQ(qmtest::error_of(dav->make_dir(folder + "/new")), name_taken_text(folder + "/new"));
  }
  qmtest::write_file(on_server(folder + "/f.txt"), "x");
  qmtest::write_file(on_server(folder + "/taken.txt"), "y");
  auto moved = dav->rename(folder + "/f.txt", folder + "/new/g.txt");
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_TRUE(fs::exists(on_server(folder + "/new/g.txt")));

  // Both names exist now. The refused rename must leave the target's content and the source in
  // place, which the lines below check on disk.
  auto onto = dav->rename(folder + "/new/g.txt", folder + "/taken.txt");
  ASSERT_FALSE(onto.has_value());
  EXPECT_EQ(onto.error(), name_taken_text(folder + "/taken.txt"));
  EXPECT_EQ(qmtest::read_file(on_server(folder + "/taken.txt")), "y");
  EXPECT_TRUE(fs::exists(on_server(folder + "/new/g.txt")));

  ASSERT_TRUE(dav->remove_file(folder + "/taken.txt").has_value());
  ASSERT_TRUE(dav->remove_file(folder + "/new/g.txt").has_value());
  // Both files are gone by now, so remove_dir meets an empty folder.
  ASSERT_TRUE(dav->remove_dir(folder + "/new").has_value());
  EXPECT_EQ(qmtest::folder_names(on_server(folder)), std::vector<std::string>{});

  auto missing = dav->remove_file(folder + "/none");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "HTTP 404 Not Found");
}

// A folder's own address ends with '/': Apache answers the other form with a
// redirect, which must neither list as an empty folder nor stop the request.
TEST_P(WebDavRealServerTest, FoldersAreReachedAtTheirOwnAddress) {
  fs::create_directories(on_server(folder + "/sc/deep"));
  qmtest::write_file(on_server(folder + "/sc/a.txt"), "a");
  qmtest::write_file(on_server(folder + "/sc/deep/b.txt"), "b");
  // Both spellings of the folder's path must give the same two rows.
  for (const std::string& path : {folder + "/sc", folder + "/sc/"}) {
    auto rows = dav->list(path);
    ASSERT_TRUE(rows.has_value()) << path << ": " << rows.error();
    ASSERT_EQ(rows->size(), 2u) << path;
    ASSERT_NE(find(*rows, "deep"), nullptr);
    EXPECT_TRUE(find(*rows, "deep")->is_dir);
  }
  // Apache refuses (405), rclone lets it be; neither may redirect.
  auto again = dav->make_dir(folder + "/sc");
  // Either outcome is accepted, so only the error's text is checked, and only if there is one.
  if (!again) {
    EXPECT_FALSE(again.error().starts_with("HTTP 3")) << again.error();
  }
  EXPECT_EQ(qmtest::read_file(on_server(folder + "/sc/a.txt")), "a");

  fs::create_directories(on_server(folder + "/taken"));
  // The target is an empty folder, and even that counts as a taken name.
  auto onto = dav->rename(folder + "/sc", folder + "/taken");
  ASSERT_FALSE(onto.has_value());
  EXPECT_EQ(onto.error(), name_taken_text(folder + "/taken"));
  auto moved = dav->rename(folder + "/sc", folder + "/sd");
  ASSERT_TRUE(moved.has_value()) << moved.error();
  // Reading a file two levels down shows that the whole tree moved along with the folder.
  EXPECT_EQ(qmtest::read_file(on_server(folder + "/sd/deep/b.txt")), "b");
  EXPECT_FALSE(fs::exists(on_server(folder + "/sc")));
  auto file_moved = dav->rename(folder + "/sd/a.txt", folder + "/sd/deep/c.txt");
  ASSERT_TRUE(file_moved.has_value()) << file_moved.error();
  EXPECT_EQ(qmtest::read_file(on_server(folder + "/sd/deep/c.txt")), "a");

  ASSERT_TRUE(dav->remove_dir(folder + "/taken").has_value());
  auto removed = dav->remove_recursive(folder + "/sd", true);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_EQ(qmtest::folder_names(on_server(folder)), std::vector<std::string>{});
}

TEST_P(WebDavRealServerTest, RemoveRecursiveTakesTheWholeTree) {
  fs::create_directories(on_server(folder + "/tree/d/e"));
  qmtest::write_file(on_server(folder + "/tree/x.txt"), "x");
  qmtest::write_file(on_server(folder + "/tree/d/y.txt"), "y");
  qmtest::write_file(on_server(folder + "/lone.txt"), "z");
  auto removed = dav->remove_recursive(folder + "/tree", true);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  // The flag tells whether the path is a folder: true for the tree above, false for this single
  // file.
  ASSERT_TRUE(dav->remove_recursive(folder + "/lone.txt", false).has_value());
  EXPECT_EQ(qmtest::folder_names(on_server(folder)), std::vector<std::string>{});
}

TEST_P(WebDavRealServerTest, MissingFileCreatesNoLocalFile) {
  qmtest::write_file(local / "keep.txt", "mine");
  // The 404 must be noticed before the destination is touched. The first call has a file to lose,
  // the second must not leave an empty one behind.
  TransferResult r = dav->download(folder + "/nothing.bin", local / "keep.txt", make_byte_counter(), ctl.control);
  EXPECT_EQ(failure(r), "HTTP 404 Not Found");
  TransferResult r2 = dav->download(folder + "/nothing.bin", local / "new.txt", make_byte_counter(), ctl.control);
  EXPECT_EQ(failure(r2), "HTTP 404 Not Found");
  EXPECT_EQ(qmtest::read_file(local / "keep.txt"), "mine");
  EXPECT_EQ(qmtest::folder_names(local.path()), std::vector<std::string>{"keep.txt"});
}

TEST_P(WebDavRealServerTest, WrongPasswordIsTheConnectError) {
  // The connect itself sends a request, so a wrong password shows up here and not at the first
  // later command.
  auto r = webdav_connect(qmtest::local_connection(RemoteProtocol::WebDav, server_->port(), "Wr0ng-secret"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "HTTP 401 Unauthorized");
}

TEST_P(WebDavRealServerTest, PlainHttpToAnHttpsOnlyClientFails) {
  auto c = qmtest::local_connection(RemoteProtocol::WebDav, server_->port());
  c.insecure_http = false;  // the server speaks plain HTTP: no TLS handshake can succeed
  auto r = webdav_connect(c);
  ASSERT_FALSE(r.has_value());
}

// The generator turns the parameter into the last part of the test's name, the part that SetUp
// cuts off when it names the folder.
INSTANTIATE_TEST_SUITE_P(Servers, WebDavRealServerTest,
                         ::testing::Values(qmtest::DavServer::Rclone, qmtest::DavServer::Apache),
                         [](const auto& info) { return std::string(qmtest::dav_server_name(info.param)); });

// ---- HTTPS with a certificate nobody vouches for -------------------------------

TEST(WebDavCertificateTest, AnUntrustedCertificateIsRefused) {
  QM_REQUIRE_PEER(qmtest::find_program(qmtest::kRclone).has_value(), qmtest::kRclone);
  auto openssl = qmtest::find_program("openssl");
  QM_REQUIRE_PEER(openssl.has_value(), "openssl");
  TempDir dir, root;
  // The certificate is signed with its own key and carries the very address the client connects
  // to. The name therefore matches, and the missing trust is the only reason left to refuse it.
  const std::string cmd = openssl->string() + " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1" +
                          " -addext subjectAltName=IP:127.0.0.1 -keyout " + (dir / "key.pem").string() +
                          " -out " + (dir / "cert.pem").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto server = qmtest::start_rclone_webdav(root.path(), dir.path(),
                                            {"--cert", (dir / "cert.pem").string(), "--key", (dir / "key.pem").string()});
  ASSERT_TRUE(server.has_value()) << server.error();
  auto c = qmtest::local_connection(RemoteProtocol::WebDav, server->port());
  // Makes the client use HTTPS, which this server speaks because of the --cert and --key options.
  c.insecure_http = false;
  auto r = webdav_connect(c);
  ASSERT_FALSE(r.has_value());
  // The text is checked as well, since a server that could not be reached would also make the
  // connect fail.
  EXPECT_TRUE(has(r.error(), "certificate")) << r.error();
}

// A certificate authority of the test's own, trusted by the back-end through
// its test-only file; the server's certificate, issued by it, names only
// "localhost". The same trusted server is refused under a name it was not
// issued for.
TEST(WebDavCertificateTest, ATrustedCertificateForAnotherNameIsRefused) {
  QM_REQUIRE_PEER(qmtest::find_program(qmtest::kRclone).has_value(), qmtest::kRclone);
  auto openssl = qmtest::find_program("openssl");
  QM_REQUIRE_PEER(openssl.has_value(), "openssl");
  TempDir dir, root;
  qmtest::write_file(root / "f.txt", "f");
  const std::string o = openssl->string(), d = dir.path().string();
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string quiet = " >/dev/null 2>&1";
  // The order matters: the first command makes the authority's key and certificate, the second the
  // server's key and its signing request, and the last signs that request with the authority's
  // key.
  const std::vector<std::string> steps = {
      o + " req -x509" + ec + " -days 1 -subj /CN=Quillmoor-test-CA -keyout " + d + "/ca.key -out " + d + "/ca.pem",
      o + " req" + ec + " -subj /CN=localhost -keyout " + d + "/key.pem -out " + d + "/server.csr",
      "printf 'subjectAltName=DNS:localhost\\n' > " + d + "/san.ext",
      o + " x509 -req -days 1 -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial" +
          " -extfile " + d + "/san.ext -out " + d + "/cert.pem",
  };
  // The loop stops at the first command that fails and prints it, because the later ones need the
  // files of the earlier ones.
  for (const std::string& step : steps) ASSERT_EQ(std::system((step + quiet).c_str()), 0) << step;
  auto server = qmtest::start_rclone_webdav(root.path(), dir.path(),
                                            {"--cert", (dir / "cert.pem").string(), "--key", (dir / "key.pem").string()});
  ASSERT_TRUE(server.has_value()) << server.error();
  auto c = qmtest::local_connection(RemoteProtocol::WebDav, server->port());
  c.insecure_http = false;
  c.host = "localhost";
  // This connect must succeed first. It proves that the authority is trusted and the server is up,
  // so the refusal below can only come from the changed host name.
  auto named = webdav_connect(c, {}, dir / "ca.pem");
  ASSERT_TRUE(named.has_value()) << "the test's authority is not trusted: " << named.error();
  c.host = "127.0.0.1";
  // The same server, port and authority as before; only the host differs, and both hosts lead to
  // the local machine.
  auto other = webdav_connect(c, {}, dir / "ca.pem");
  ASSERT_FALSE(other.has_value()) << "a certificate for localhost was taken for 127.0.0.1";
  EXPECT_TRUE(has(other.error(), "127.0.0.1")) << other.error();
}

// ---- cancel, against a server that sends slowly ------------------------------

class WebDavCancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_PEER(qmtest::find_program(qmtest::kRclone).has_value(), qmtest::kRclone);
    // At 128 KiB per second a file of 2 MiB takes about 16 seconds, which leaves plenty of time
    // for a cancel to arrive in the middle.
    auto started = qmtest::start_rclone_webdav(root.path(), scratch.path(), {"--bwlimit", "128k"});
    ASSERT_TRUE(started.has_value()) << started.error();
    // The served folders are declared before the server, so the process is destroyed before they
    // are.
    server.emplace(std::move(*started));
    auto connected = webdav_connect(qmtest::local_connection(RemoteProtocol::WebDav, server->port()));
    ASSERT_TRUE(connected.has_value()) << connected.error();
    dav = std::move(*connected);
  }
  TempDir root, scratch, local;
  std::optional<qmtest::ServerProcess> server;
  std::unique_ptr<WebDavBackend> dav;
  qmtest::TestControl ctl;
};

TEST_F(WebDavCancelTest, CancelDuringADownloadKeepsTheOldFile) {
  qmtest::write_file(root / "big.bin", qmtest::binary_bytes(2 << 20));
  qmtest::write_file(local / "big.bin", "previous");
  auto bytes = make_byte_counter();
  TransferResult r;
  {
    // Must exist before the download starts, because the download blocks this thread. The block
    // ends its life before the results are checked.
    qmtest::SendWhenMoving cancel(bytes, 1, ctl.sender, quillops::control::Cancel{});
    r = dav->download("/big.bin", local / "big.bin", bytes, ctl.control);
  }
  ASSERT_TRUE(is<transfer::Cancelled>(r)) << failure(r);
  // A count below 2,097,152 shows that the transfer was stopped midway and had not already
  // finished.
  EXPECT_LT(bytes->load(), 2u << 20);
  EXPECT_EQ(qmtest::read_file(local / "big.bin"), "previous");
  EXPECT_EQ(qmtest::folder_names(local.path()), std::vector<std::string>{"big.bin"});
  // A cancelled transfer must leave the back-end usable for the next request.
  EXPECT_TRUE(dav->list("/").has_value());
}

TEST_F(WebDavCancelTest, CancelDuringAnUpload) {
  qmtest::write_file(local / "big.bin", qmtest::binary_bytes(2 << 20));
  auto bytes = make_byte_counter();
  TransferResult r;
  {
    qmtest::SendWhenMoving cancel(bytes, 1, ctl.sender, quillops::control::Cancel{});
    r = dav->upload(local / "big.bin", "/big.bin", bytes, ctl.control);
  }
  // Only the outcome is checked; what the server keeps of the broken upload is left open.
  ASSERT_TRUE(is<transfer::Cancelled>(r)) << failure(r);
}

// ---- scripted answers --------------------------------------------------------

class WebDavScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override { QM_REQUIRE_PEER(fs::exists(qmtest::kPython), "/usr/bin/python3"); }
  TempDir dir;
  qmtest::TestControl ctl;
};

TEST_F(WebDavScriptedTest, AHostileListingYieldsOnlyPlainNames) {
  // The listing mixes addresses on another host, escaped slashes, parent folders and an entity
  // that is defined by two references to itself, which would grow without end if it were expanded.
  qmtest::write_file(dir / "body.xml", R"(<?xml version="1.0"?>
<!DOCTYPE d:multistatus [<!ENTITY x "&#38;x;&#38;x;">]>
<d:multistatus xmlns:d="DAV:">
 <d:response><d:href>http://evil.example/dav/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat></d:response>
 <d:response><d:href>http://evil.example/elsewhere/file.txt</d:href><d:propstat><d:prop><d:getcontentlength>5</d:getcontentlength><d:getlastmodified>not a date</d:getlastmodified></d:prop></d:propstat></d:response>
 <d:response><d:href>/dav/..%2F..%2Fetc%2Fpasswd</d:href></d:response>
 <d:response><d:href>/dav/x</d:href><d:propstat><d:prop><d:displayname>..\..\boot.ini</d:displayname></d:prop></d:propstat></d:response>
 <d:response><d:href>/dav/%2e%2e/</d:href></d:response>
 <d:response><d:href>/dav/y</d:href><d:propstat><d:prop><d:displayname>A &amp; B &x;</d:displayname></d:prop></d:propstat></d:response>
</d:multistatus>)");
  auto started = qmtest::start_http_scripted(dir / "body.xml");
  ASSERT_TRUE(started.has_value()) << started.error();
  auto connection = qmtest::local_connection(RemoteProtocol::WebDav, started->port());
  connection.root_path = "/dav";
  auto dav = webdav_connect(connection);
  ASSERT_TRUE(dav.has_value()) << dav.error();
  auto rows = (*dav)->list("/dav/");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  std::vector<std::string> names;
  for (const auto& r : *rows) names.push_back(r.name);
  // The first entry is the listed folder itself and is left out. "/elsewhere/file.txt" and the
  // decoded "../../etc/passwd" keep only their last part. The display name with backslashes and
  // the href that decodes to ".." give no row. In the last entry the display name wins over "y",
  // "&amp;" becomes "&", and the entity x adds nothing, which leaves the space at the end.
  EXPECT_EQ(names, (std::vector<std::string>{"file.txt", "passwd", "A & B "}));
  // The first row is file.txt, whose date cannot be parsed. The row stays and just has no time.
  EXPECT_FALSE(rows->front().modified.has_value());
}

TEST_F(WebDavScriptedTest, AnAnswerThatNeverEndsIsCutOff) {
  qmtest::write_file(dir / "body.xml", "");
  auto started = qmtest::start_http_scripted(dir / "body.xml", true);
  ASSERT_TRUE(started.has_value()) << started.error();
  RemoteTimeouts small;
  // A limit of 1 MiB (1,048,576 bytes) on a listing. The connect reads one, so it has to give up
  // there instead of collecting the body for ever.
  small.listing_max_bytes = 1 << 20;
  auto dav = webdav_connect(qmtest::local_connection(RemoteProtocol::WebDav, started->port()), small);
  ASSERT_FALSE(dav.has_value());
}

// The FTP work-around of driving a request every millisecond must not reach
// HTTP: a server that takes a while to answer costs a few wake-ups, not one
// per millisecond of its silence.
TEST_F(WebDavScriptedTest, ASlowAnswerCostsFewWakeUps) {
  qmtest::write_file(dir / "body.xml", R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"/>)");
  auto started = qmtest::start_http_scripted(dir / "body.xml", false, 300);
  ASSERT_TRUE(started.has_value()) << started.error();
  // Uses the curl wrapper directly, because the number of waits is read from it.
  curl::Easy easy;
  ASSERT_TRUE(easy.valid());
  easy.reset(RemoteTimeouts{}, "http");
  const std::string url = "http://127.0.0.1:" + std::to_string(started->port()) + "/";
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, "PROPFIND");
  // The plus sign turns the lambda into a plain function pointer; curl_easy_setopt is variadic and
  // would otherwise be handed the closure object. Returning size * n reports the data as consumed,
  // as any smaller number makes libcurl abort the transfer.
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  ASSERT_EQ(easy.perform(), CURLE_OK) << easy.error_text(CURLE_OK);
  EXPECT_EQ(easy.response_code(), 207);
  // The bound leaves room for the wake-ups of connecting and reading, yet a request driven every
  // millisecond through the delay would go far beyond it.
  EXPECT_LT(easy.waits(), 40u);
}

// A redirect is the server's answer, never a step to follow: each request
// fails with the redirect's status, and nothing reaches the address it names
// (libcurl following Location would list, fetch and store there).
TEST_F(WebDavScriptedTest, ARedirectFailsEveryRequestWithItsStatus) {
  qmtest::EnglishTexts english;
  qmtest::write_file(dir / "body.xml", R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">
 <d:response><d:href>/moved/dav/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat></d:response>
 <d:response><d:href>/moved/dav/elsewhere.txt</d:href></d:response></d:multistatus>)");
  qmtest::write_file(dir / "up.txt", "local bytes");
  for (int code : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(code);
    // A log for each status, so the count at the end of the round sees only this server's
    // requests.
    const fs::path log = dir / ("log-" + std::to_string(code));
    auto started = qmtest::start_http_scripted(dir / "body.xml",
                                               {"--redirect", std::to_string(code), "--log", log.string()});
    ASSERT_TRUE(started.has_value()) << started.error();
    auto connection = qmtest::local_connection(RemoteProtocol::WebDav, started->port());
    connection.root_path = "/dav";
    auto refused = webdav_connect(connection);
    ASSERT_FALSE(refused.has_value()) << "the redirect was followed";
    // The status, and where the server sends the request.
    const std::string base = "http://127.0.0.1:" + std::to_string(started->port());
    // Builds the expected error: the status text, then the address the server names, which is the
    // requested path with "/moved" in front. For "/dav/a.txt" it ends in "/moved/dav/a.txt)".
    auto redirected = [&](const std::string& path) {
      return http_status_text(code) + " (the server sends it to " + base + "/moved" + path + ")";
    };
    EXPECT_EQ(refused.error(), redirected("/dav/"));
    // Connected where the server answers, then asked about addresses it redirects.
    connection.root_path = "/moved/dav";
    // Needed to get a connected back-end at all, since a connect to "/dav" fails as shown above.
    auto dav = webdav_connect(connection);
    ASSERT_TRUE(dav.has_value()) << dav.error();
    const std::string status = http_status_text(code);
    auto rows = (*dav)->list("/dav/sub");
    ASSERT_FALSE(rows.has_value()) << "listed " << rows->size() << " entries";
    // Folder requests carry a closing slash that the caller did not give, so "/dav/sub" is
    // reported as "/dav/sub/". File requests below keep their path unchanged.
    EXPECT_EQ(rows.error(), redirected("/dav/sub/"));
    EXPECT_EQ(qmtest::error_of((*dav)->make_dir("/dav/new")), redirected("/dav/new/"));
    EXPECT_EQ(qmtest::error_of((*dav)->remove_file("/dav/a.txt")), redirected("/dav/a.txt"));
    EXPECT_EQ(qmtest::error_of((*dav)->remove_dir("/dav/sub")), redirected("/dav/sub/"));
    EXPECT_EQ(qmtest::error_of((*dav)->remove_recursive("/dav/sub", true)), redirected("/dav/sub/"));
    // The error names the source and not the target, because a MOVE is addressed to the source.
    EXPECT_EQ(qmtest::error_of((*dav)->rename("/dav/a.txt", "/dav/b.txt")), redirected("/dav/a.txt"));
    EXPECT_EQ(failure((*dav)->download("/dav/a.txt", dir / "down.txt", make_byte_counter(), ctl.control)),
              redirected("/dav/a.txt"));
    EXPECT_FALSE(fs::exists(dir / "down.txt"));
    // Only the start of the text is compared, which leaves open the name under "/dav/" that the
    // upload addresses first.
    EXPECT_TRUE(failure((*dav)->upload(dir / "up.txt", "/dav/up.txt", make_byte_counter(), ctl.control))
                    .starts_with(status + " (the server sends it to " + base + "/moved/dav/"));
    // Only the second connect's own listing went to /moved.
    std::istringstream lines(qmtest::read_file(log));
    int moved = 0;
    // Adds 1 for a line that holds the text and 0 otherwise. The space in front ties the match to
    // the start of a requested path.
    for (std::string line; std::getline(lines, line);) moved += has(line, " /moved/");
    EXPECT_EQ(moved, 1) << qmtest::read_file(log);
  }
}

// A connection that ends early is named by what happened, in the user's
// words, not by libcurl's ("Empty reply from server", "transfer closed
// with 7 bytes remaining to read").
TEST_F(WebDavScriptedTest, AConnectionThatEndsEarlySaysWhatHappened) {
  qmtest::EnglishTexts english;
  qmtest::write_file(dir / "body.xml", R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"/>)");
  const std::pair<const char*, const char*> cases[] = {
      {"--hangup-get", "the server closed the connection without answering"},
      {"--short-get", "the connection ended before the whole file had come"},
  };
  for (const auto& [mode, text] : cases) {
    SCOPED_TRACE(mode);
    // The vector is spelled out because a const char* also converts to bool, which other calls
    // pass in this position.
    auto started = qmtest::start_http_scripted(dir / "body.xml", std::vector<std::string>{mode});
    ASSERT_TRUE(started.has_value()) << started.error();
    auto dav = webdav_connect(qmtest::local_connection(RemoteProtocol::WebDav, started->port()));
    ASSERT_TRUE(dav.has_value()) << dav.error();
    EXPECT_EQ(failure((*dav)->download("/f.txt", dir / "f.txt", make_byte_counter(), ctl.control)), text);
    // Neither an unanswered request nor a file cut short may leave anything under the final name.
    EXPECT_FALSE(fs::exists(dir / "f.txt"));
  }
}

// A server that drops the connection of a download paused for long: after
// Resume the download goes on where it stopped, with a range or, from a
// server that ignores it, by passing over what it already has.
TEST_F(WebDavScriptedTest, ADownloadWhoseConnectionWasDroppedDuringAPauseGoesOnWhereItStopped) {
  qmtest::write_file(dir / "body.xml", R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"/>)");
  const std::string content = qmtest::binary_bytes(3 << 20, 21);
  qmtest::write_file(dir / "file.bin", content);
  for (bool ignore_range : {false, true}) {
    SCOPED_TRACE(ignore_range ? "range ignored" : "range honoured");
    const fs::path log = dir / (ignore_range ? "log-ignored" : "log-honoured");
    // The server drops the connection after 1,000,000 of the file's 3,145,728 bytes, so 2,145,728
    // are still to come after Resume.
    std::vector<std::string> options{"--drop-get", (dir / "file.bin").string(), "1000000", "--log", log.string()};
    if (ignore_range) options.push_back("--ignore-range");
    auto started = qmtest::start_http_scripted(dir / "body.xml", options);
    ASSERT_TRUE(started.has_value()) << started.error();
    auto dav = webdav_connect(qmtest::local_connection(RemoteProtocol::WebDav, started->port()));
    ASSERT_TRUE(dav.has_value()) << dav.error();
    qmtest::TestControl job;
    auto bytes = make_byte_counter();
    // Lets the helper's waits end if the download returns early; otherwise they would go on
    // waiting for bytes or a log entry that no longer come.
    std::atomic<bool> returned{false};
    std::thread owner([&] {
      // The pause is sent only once bytes have arrived, so it falls inside the transfer and not
      // before it.
      qmtest::eventually([&] { return bytes->load() > 0 || returned; });
      job.sender.send(quillops::OpControl{quillops::control::Pause{}});
      // Paused until the server has given up on the connection.
      qmtest::eventually([&] { return has(qmtest::read_file(log), "DROPPED") || returned; });
      job.sender.send(quillops::OpControl{quillops::control::Resume{}});
    });
    TransferResult r = (*dav)->download("/file.bin", dir / "got.bin", bytes, job.control);
    // Has to be set before the join, since the helper may still be waiting for it.
    returned = true;
    owner.join();
    ASSERT_EQ(failure(r), "Done");
    // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(qmtest::read_file(dir / "got.bin") == content) << "the file arrived changed";
    // Each byte counts once. With the range ignored the server sends the first 1,000,000 bytes
    // again, and counting those too would give 4,145,728.
    EXPECT_EQ(bytes->load(), content.size());
    const std::string requests = qmtest::read_file(log);
    // Holds in both rounds: the client asks for the rest either way, and only the server's answer
    // differs.
    EXPECT_TRUE(has(requests, "GET /file.bin bytes=1000000-")) << requests;
    // The next round must create the file itself and not find this one.
    fs::remove(dir / "got.bin");
  }
}

// A server that stops waiting for the body of a paused upload (Apache's
// 408 after its Timeout): after Resume the upload is sent again whole, and
// the progress counts the file once.
TEST_F(WebDavScriptedTest, AnUploadTheServerGaveUpOnDuringAPauseIsSentAgain) {
  qmtest::write_file(dir / "body.xml", R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"/>)");
  const std::string content = qmtest::binary_bytes(3 << 20, 25);
  qmtest::write_file(dir / "up.bin", content);
  const fs::path log = dir / "log";
  auto started = qmtest::start_http_scripted(dir / "body.xml", {"--drop-put", "1000000", "--log", log.string()});
  ASSERT_TRUE(started.has_value()) << started.error();
  auto dav = webdav_connect(qmtest::local_connection(RemoteProtocol::WebDav, started->port()));
  ASSERT_TRUE(dav.has_value()) << dav.error();
  qmtest::TestControl job;
  auto bytes = make_byte_counter();
  std::atomic<bool> returned{false};
  // The same helper as in the download test: pause once bytes move, resume when the log shows that
  // the server gave up, and stop waiting if the upload has already returned.
  std::thread owner([&] {
    qmtest::eventually([&] { return bytes->load() > 0 || returned; });
    job.sender.send(quillops::OpControl{quillops::control::Pause{}});
    qmtest::eventually([&] { return has(qmtest::read_file(log), "DROPPED") || returned; });
    job.sender.send(quillops::OpControl{quillops::control::Resume{}});
  });
  TransferResult r = (*dav)->upload(dir / "up.bin", "/up.bin", bytes, job.control);
  returned = true;
  owner.join();
  ASSERT_EQ(failure(r), "Done");
  // The bytes of the abandoned attempt must be taken back when the upload starts over, or the
  // total would exceed the file's size.
  EXPECT_EQ(bytes->load(), content.size());
  // A log line that ends in the full size, 3145728, shows that one request carried the whole file
  // and not just the part that was missing.
  EXPECT_TRUE(has(qmtest::read_file(log), " " + std::to_string(content.size()) + "\n")) << qmtest::read_file(log);
}

// PROPFIND succeeds with a 207 only: any other answer (a 200 page, a 204, a
// redirect) is the listing's failure, never an empty folder.
TEST_F(WebDavScriptedTest, APropfindAnsweredOtherThanMultiStatusFailsWithItsStatus) {
  qmtest::write_file(dir / "body.xml", "<html><body>Not a listing</body></html>");
  for (int code : {200, 201, 204, 301, 302, 304, 400, 404, 500}) {
    SCOPED_TRACE(code);
    auto started = qmtest::start_http_scripted(dir / "body.xml", {"--answer", "PROPFIND=" + std::to_string(code)});
    ASSERT_TRUE(started.has_value()) << started.error();
    auto dav = webdav_connect(qmtest::local_connection(RemoteProtocol::WebDav, started->port()));
    // The connect lists the root with a PROPFIND, so the failure already appears here and no
    // separate list call is needed.
    ASSERT_FALSE(dav.has_value()) << "a " << code << " listed as a folder";
    // The bare status is expected even for 301 and 302; no target address is added to the text
    // here.
    EXPECT_EQ(dav.error(), http_status_text(code));
  }
}

// A 207 to DELETE or MOVE names the members the server could not touch: the
// step fails with the first one's status.
TEST_F(WebDavScriptedTest, AMultiStatusToDeleteOrMoveIsAFailure) {
  qmtest::write_file(dir / "ok.xml", R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"/>)");
  qmtest::write_file(dir / "body.xml", R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">
 <d:response><d:href>/dav/tree/kept%20here.txt</d:href><d:status>HTTP/1.1 423 Locked</d:status></d:response></d:multistatus>)");
  for (const char* method : {"DELETE", "MOVE"}) {
    SCOPED_TRACE(method);
    // PROPFIND needs its own 207, or the connect would fail before the method under test is sent.
    // The same body answers both.
    auto started = qmtest::start_http_scripted(dir / "body.xml", {"--answer", std::string(method) + "=207", "--answer", "PROPFIND=207"});
    ASSERT_TRUE(started.has_value()) << started.error();
    auto dav = webdav_connect(qmtest::local_connection(RemoteProtocol::WebDav, started->port()));
    ASSERT_TRUE(dav.has_value()) << dav.error();
    // The status comes from inside the body, not from the 207 around it, and the path is shown
    // decoded: "%20" has become a space.
    const std::string text = "HTTP 423 Locked (/dav/tree/kept here.txt)";
    if (std::string_view(method) == "DELETE") {
      // Removing a tree and removing a single file must both read the body; taking any 2xx status
      // as success would report a locked file as deleted.
      EXPECT_EQ(qmtest::error_of((*dav)->remove_recursive("/dav/tree", true)), text);
      EXPECT_EQ(qmtest::error_of((*dav)->remove_file("/dav/tree/kept here.txt")), text);
    } else {
      EXPECT_EQ(qmtest::error_of((*dav)->rename("/dav/tree", "/dav/other")), text);
    }
  }
}

TEST(WebDavDeadServerTest, ASilentServerEndsInATimeOut) {
  qmtest::EnglishTexts english;
  qmtest::DeadListener dead;
  RemoteTimeouts quick;
  // A short read limit keeps the test quick. The text checked below tells this time-out apart from
  // a failure to connect.
  quick.read = 300ms;
  auto r = webdav_connect(qmtest::local_connection(RemoteProtocol::WebDav, dead.port()), quick);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(has(r.error(), "read time-out")) << r.error();
}

TEST(WebDavConnectTest, AHostThatWouldChangeTheUrlIsRefused) {
  auto c = qmtest::local_connection(RemoteProtocol::WebDav, 80);
  // Pasted into a URL, this host would end at the slash, and the question mark would turn the port
  // and path after it into a query. The request would then go to another address than the one
  // configured.
  c.host = "127.0.0.1/evil?";
  EXPECT_FALSE(webdav_connect(c).has_value());
}

}  // namespace
}  // namespace quillmoor

/*
 * Opens connections to FTP, WebDAV and SFTP servers on this machine, both directly through
 * connect_remote and as an attempt that reports on an event channel. The fixtures start a server
 * with kSecret as its password, and the attempt tests read events one at a time with
 * next_connect_event. FTP and WebDAV go straight to Connected or Failed. SFTP with a key that
 * known_hosts does not hold first sends HostKeyQuestion and goes on once host_key_answer brings a
 * bool: false accepts the key, true refuses it. Tests that read the log call log_init_sink({})
 * before they open the file.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "connect/remote_connect.h"
#include "diagnostics/log.h"
#include "remote_servers.h"
#include "scoped_log.h"
#include "ssh_servers.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;
using qmtest::TempDir;

// An upper bound for one wait on the channel, not a pause: it is also used when a test waits for
// the channel to close.
constexpr auto kConnectWait = 60s;
// The servers' password: distinct enough to be found in a log.
const std::string kSecret = "Quill-Secret-4711";

// A file that cannot be opened gives an empty string, not an error. A check that a password is
// absent would then pass on a missing log, so the tests also look for a line that must be there.
std::string connect_read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The next event of an attempt; fails the test when none comes in time.
std::optional<ConnectEvent> next_connect_event(ConnectAttempt& attempt) {
  // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value. The
  // test goes on after a timeout, so callers must check the returned optional before they use it.
  auto got = attempt.events.recv_timeout(kConnectWait);
  EXPECT_TRUE(got.value.has_value()) << "no connection event (error " << static_cast<int>(got.error) << ")";
  return std::move(got.value);
}

// Text for failed assertions: a Failed event brings its message, so the output tells why no
// connection came. Whatever is neither Failed nor Connected is called HostKeyQuestion, so a
// further event type would need its own branch.
std::string connect_event_name(const ConnectEvent& e) {
  if (auto* f = std::get_if<connect_event::Failed>(&e)) return "Failed: " + f->message;
  return std::holds_alternative<connect_event::Connected>(e) ? "Connected" : "HostKeyQuestion";
}

// ---- log lines ----------------------------------------------------------

TEST(RemoteConnectLog, LinesNameTheServerButNeverThePassword) {
  // No server is needed, since the line is built from these fields. A null error pointer gives the
  // "etablie" line; a pointer to a text gives the "refusee" line, ending in that text.
  RemoteConnection c;
  c.protocol = RemoteProtocol::WebDav;
  c.username = "anna";
  c.host = "dav.example";
  c.port = 8443;
  c.password = "hunter2-secret";
  EXPECT_EQ(remote_connection_log_text(c, nullptr), "Connexion distante etablie : WebDAV anna@dav.example:8443");
  const std::string error = "HTTP 401 Unauthorized";
  EXPECT_EQ(remote_connection_log_text(c, &error),
            "Connexion distante refusee : WebDAV anna@dav.example:8443 : HTTP 401 Unauthorized");
  // The password is still set in c. Searching for its first part, "hunter2", also catches a line
  // that holds only a piece of it.
  c.protocol = RemoteProtocol::Ftp;
  EXPECT_EQ(remote_connection_log_text(c, nullptr).find("hunter2"), std::string::npos);
}

// ---- FTP and WebDAV: no questions ---------------------------------------

struct PlainServer {
  RemoteProtocol protocol;
  std::unique_ptr<TempDir> root, scratch;
  std::optional<qmtest::ServerProcess> process;
  std::string error;
};

// Runs its tests once for each protocol, FTP against pyftpdlib and WebDAV against rclone, with a
// new server and new folders each time.
class PlainConnectTest : public ::testing::TestWithParam<RemoteProtocol> {
 protected:
  void SetUp() override {
    if (GetParam() == RemoteProtocol::Ftp) {
      QM_REQUIRE_PEER(qmtest::python_module_available("pyftpdlib"), qmtest::kPyftpdlib);
    } else {
      QM_REQUIRE_PEER(qmtest::find_program(qmtest::kRclone).has_value(), qmtest::kRclone);
    }
    auto started = GetParam() == RemoteProtocol::Ftp ? qmtest::start_pyftpd(root.path(), {}, kSecret)
                                                     : qmtest::start_rclone_webdav(root.path(), scratch.path(), {}, kSecret);
    // A fatal failure in SetUp keeps gtest from running the test body, so the bodies can use
    // server without checking it.
    ASSERT_TRUE(started.has_value()) << started.error();
    server.emplace(std::move(*started));
    // The temporary stream is closed at the end of the statement, so the two bytes are on disk
    // before a test lists the folder.
    std::ofstream(root.path() / "hello.txt") << "hi";
  }
  RemoteConnection connection(std::string password = kSecret) const {
    return qmtest::local_connection(GetParam(), server->port(), std::move(password));
  }
  // Declared before server, and so destroyed after it: the ServerProcess goes before the folders
  // it was started on.
  TempDir root, scratch;
  std::optional<qmtest::ServerProcess> server;
};

TEST_P(PlainConnectTest, DialogAttemptConnectsListsAndNeverAsks) {
  TempDir logs;
  qmtest::ScopedLog scoped;
  log_init_sink(logs.path());
  auto attempt = start_connect_attempt(connection());
  ASSERT_TRUE(attempt.has_value()) << attempt.error();
  auto event = next_connect_event(*attempt);
  ASSERT_TRUE(event);
  // A HostKeyQuestion here would make get_if return null, which is how the test notices that one
  // of these protocols asked something.
  auto* connected = std::get_if<connect_event::Connected>(&*event);
  ASSERT_TRUE(connected) << connect_event_name(*event);
  EXPECT_EQ(connected->session.prefix, remote_location_prefix(connection()));
  // The list call shows that the session handed over in the event is usable by the receiver, not
  // only that a login took place.
  auto rows = connected->session.backend->list("/");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].name, "hello.txt");
  // Exactly one final event, then the thread's senders are gone.
  EXPECT_EQ(attempt->events.recv_timeout(kConnectWait).error, quillops::RecvError::Disconnected);
  log_init_sink({});
  const std::string log = connect_read_file(logs.path() / kLogFileName);
  // Finding this line proves that the log was written; without it the search for the password
  // below would pass on an empty text.
  EXPECT_NE(log.find("Connexion distante etablie : "), std::string::npos) << log;
  EXPECT_EQ(log.find(kSecret), std::string::npos) << log;
}

TEST_P(PlainConnectTest, WrongPasswordFailsWithTheBackEndsTextAndIsNotLogged) {
  TempDir logs;
  qmtest::ScopedLog scoped;
  log_init_sink(logs.path());
  const std::string password = "Wrong-Secret-4711";
  // The direct call supplies the expected text: the attempt must fail with the same words, so no
  // message per server has to be written down here.
  auto direct = connect_remote(connection(password));
  ASSERT_FALSE(direct.has_value());
  auto attempt = start_connect_attempt(connection(password));
  ASSERT_TRUE(attempt.has_value());
  auto event = next_connect_event(*attempt);
  ASSERT_TRUE(event);
  auto* failed = std::get_if<connect_event::Failed>(&*event);
  ASSERT_TRUE(failed) << connect_event_name(*event);
  EXPECT_EQ(failed->message, direct.error());
  log_init_sink({});
  const std::string log = connect_read_file(logs.path() / kLogFileName);
  EXPECT_NE(log.find("Connexion distante refusee : "), std::string::npos) << log;
  // The password looked for is the wrong one that was sent, since that is the one a refused login
  // could put in the log.
  EXPECT_EQ(log.find(password), std::string::npos) << log;
}

// The lambda's result becomes the end of each test's name. gtest accepts only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Protocols, PlainConnectTest, ::testing::Values(RemoteProtocol::Ftp, RemoteProtocol::WebDav),
                         [](const auto& info) { return info.param == RemoteProtocol::Ftp ? "Ftp" : "WebDav"; });

// ---- SFTP: the server key --------------------------------------------------

class SftpConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QM_REQUIRE_PEER(qmtest::find_program(qmtest::kRclone).has_value(), qmtest::kRclone);
    QM_REQUIRE_PEER(qmtest::find_program(qmtest::kSshKeygen).has_value(), qmtest::kSshKeygen);
    // The host key has to exist before the server starts, because the server is given its path.
    key = scratch.path() / "host_key";
    auto made = qmtest::make_host_key(key);
    ASSERT_TRUE(made.has_value()) << made.error();
    auto started = qmtest::start_rclone_sftp(root.path(), scratch.path(), key, kSecret);
    ASSERT_TRUE(started.has_value()) << started.error();
    server.emplace(std::move(*started));
    // Only the path is set, no file is made. Its absence makes the server's key unknown, and its
    // presence later shows that a key was remembered.
    known_hosts = local.path() / "known_hosts";
    options.sftp.known_hosts_file = known_hosts;
    std::ofstream(root.path() / "data.bin") << "bytes";
  }
  RemoteConnection connection() const {
    return qmtest::local_connection(RemoteProtocol::Sftp, server->port(), kSecret);
  }
  // Passes the same options that the tests give to connect_remote, so both ways of connecting look
  // at one known_hosts file.
  std::expected<ConnectAttempt, std::string> attempt() const { return start_connect_attempt(connection(), options); }

  TempDir root, scratch, local;
  fs::path key, known_hosts;
  ConnectOptions options;
  std::optional<qmtest::ServerProcess> server;
};

TEST_F(SftpConnectTest, JobConnectionRefusesAnUnknownKeyWithoutWritingKnownHosts) {
  // connect_remote returns only a result and has no channel for a question, so an unknown key must
  // come back as an error.
  auto direct = connect_remote(connection(), options);
  ASSERT_FALSE(direct.has_value());
  EXPECT_FALSE(fs::exists(known_hosts));
}

TEST_F(SftpConnectTest, NewKeyRefusedFailsAndRemembersNothing) {
  auto a = attempt();
  ASSERT_TRUE(a.has_value());
  auto event = next_connect_event(*a);
  ASSERT_TRUE(event);
  auto* question = std::get_if<connect_event::HostKeyQuestion>(&*event);
  ASSERT_TRUE(question) << connect_event_name(*event);
  auto* fresh = std::get_if<host_key::NewKey>(&question->prompt);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->key_type, "ssh-ed25519");
  EXPECT_TRUE(fresh->fingerprint.starts_with("SHA256:")) << fresh->fingerprint;
  // true refuses the key; the test of an accepted key sends false.
  ASSERT_TRUE(a->host_key_answer.send(true));
  event = next_connect_event(*a);
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<connect_event::Failed>(*event)) << connect_event_name(*event);
  EXPECT_FALSE(fs::exists(known_hosts));
}

TEST_F(SftpConnectTest, ClosedAnswerChannelRefusesTheKey) {
  auto a = attempt();
  ASSERT_TRUE(a.has_value());
  auto event = next_connect_event(*a);
  ASSERT_TRUE(event && std::holds_alternative<connect_event::HostKeyQuestion>(*event));
  // Replacing the sender destroys the old one, which closes the channel without an answer. The
  // attempt must end as refused instead of waiting on.
  a->host_key_answer = quillops::Sender<bool>();  // the form went away
  event = next_connect_event(*a);
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<connect_event::Failed>(*event)) << connect_event_name(*event);
  EXPECT_FALSE(fs::exists(known_hosts));
}

TEST_F(SftpConnectTest, AcceptedKeyIsRememberedAndLetsJobsConnect) {
  TempDir logs;
  qmtest::ScopedLog scoped;
  log_init_sink(logs.path());
  auto a = attempt();
  ASSERT_TRUE(a.has_value());
  auto event = next_connect_event(*a);
  ASSERT_TRUE(event && std::holds_alternative<connect_event::HostKeyQuestion>(*event));
  ASSERT_TRUE(a->host_key_answer.send(false));
  event = next_connect_event(*a);
  ASSERT_TRUE(event);
  auto* connected = std::get_if<connect_event::Connected>(&*event);
  ASSERT_TRUE(connected) << connect_event_name(*event);
  auto rows = connected->session.backend->list("/");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ(rows->size(), 1u);
  EXPECT_TRUE(fs::exists(known_hosts));

  // This call cannot ask, and with an empty known_hosts it is refused, so its success shows that
  // the accepted key was stored and read back.
  auto direct = connect_remote(connection(), options);
  EXPECT_TRUE(direct.has_value()) << direct.error();
  log_init_sink({});
  const std::string log = connect_read_file(logs.path() / kLogFileName);
  EXPECT_NE(log.find("Connexion distante etablie : "), std::string::npos) << log;
  EXPECT_EQ(log.find(kSecret), std::string::npos) << log;
}

TEST_F(SftpConnectTest, ChangedKeyIsReportedWithBothFingerprints) {
  const fs::path other = scratch.path() / "other_key";
  ASSERT_TRUE(qmtest::make_host_key(other).has_value());
  std::string pub = connect_read_file(fs::path(other).concat(".pub"));
  // known_hosts writes a port other than 22 as [host]:port. Pairing this server's address with the
  // public half of another key makes the key it presents a changed one, not a new one.
  std::ofstream(known_hosts) << "[127.0.0.1]:" << server->port() << " " << pub;
  const std::string before = connect_read_file(known_hosts);

  auto direct = connect_remote(connection(), options);
  EXPECT_FALSE(direct.has_value());

  auto a = attempt();
  ASSERT_TRUE(a.has_value());
  auto event = next_connect_event(*a);
  ASSERT_TRUE(event);
  auto* question = std::get_if<connect_event::HostKeyQuestion>(&*event);
  ASSERT_TRUE(question) << connect_event_name(*event);
  auto* changed = std::get_if<host_key::ChangedKey>(&question->prompt);
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->known_fingerprint, changed->received_fingerprint);
  ASSERT_TRUE(a->host_key_answer.send(true));
  event = next_connect_event(*a);
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<connect_event::Failed>(*event));
  // Neither the direct refusal nor the refused question may touch the entry that was there, so the
  // file is compared byte for byte.
  EXPECT_EQ(connect_read_file(known_hosts), before);
}

}  // namespace
}  // namespace quillmoor

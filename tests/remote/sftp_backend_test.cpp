/*
 * Runs the SFTP client against live SSH servers and checks both the returned results and what lies
 * on the server's disk. The parameterised tests share one rclone and one sshd server, started on
 * first use and kept until the suite ends; a test works in a folder named after itself and looks
 * at it from both sides, through the backend and through the file system. Later tests put a
 * misbehaving peer in its place: a silent listener, a raw socket that reads the key exchange, a
 * libssh server that answers late, and sshd running a scripted SFTP program chosen by a mode file.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include "app_language.h"
#include "remote/known_hosts.h"
#include "remote/sftp_backend.h"
#include "remote/remote_names.h"
#include "remote_servers.h"
#include "remote_test_util.h"
#include "ssh_servers.h"
#include "wait.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;
using qmtest::TempDir;

// Flattens a transfer result into one string, so that a failed comparison prints the error message
// itself. Whatever is neither Failed nor Done comes out as "Cancelled".
std::string sftp_outcome(const TransferResult& r) {
  if (auto* f = std::get_if<transfer::Failed>(&r)) return f->message;
  return std::holds_alternative<transfer::Done>(r) ? "Done" : "Cancelled";
}
// The pointer leads into the caller's vector, so it holds only while that vector lives unchanged.
// An absent name gives null, which callers either test for or rule out by comparing the full list
// of names first.
const RemoteEntry* sftp_row(const std::vector<RemoteEntry>& rows, std::string_view name) {
  for (const auto& r : rows)
    if (r.name == name) return &r;
  return nullptr;
}
// Sorted, because the order in which a server lists a folder is not something the tests can rely
// on.
std::vector<std::string> sftp_names(const std::vector<RemoteEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  std::sort(out.begin(), out.end());
  return out;
}

// Builds the host key prompt the tests hand to the client. The callback's return value is a
// refusal: false accepts the key and lets the connection go on, true turns it down. With `asked`
// given, each prompt is also recorded, so a test can count the questions; that vector must outlive
// the callback, which keeps the bare pointer.
HostKeyCallback sftp_answer(bool refuse, std::vector<HostKeyPrompt>* asked = nullptr) {
  return std::make_shared<std::function<bool(const HostKeyPrompt&)>>([refuse, asked](const HostKeyPrompt& p) {
    if (asked) asked->push_back(p);
    return refuse;
  });
}

enum class SshServerKind { Rclone, Sshd };

// One running server of each kind for the whole test program.
struct SshServer {
  // The order of these members matters: they are destroyed from the last to the first, so the
  // server process goes before the login it serves and before the folders it has open.
  std::unique_ptr<TempDir> root, scratch;
  std::unique_ptr<qmtest::SshLogin> login;
  std::optional<qmtest::ServerProcess> process;
  std::string error;
  std::string user, password;
  std::string key_fingerprint;  // of the host key, as ssh-keygen prints it
  fs::path host_key_pub;
  uid_t uid = 0;
  gid_t gid = 0;
};

// A map keeps its elements in place when others are added, so the references and pointers handed
// out for one kind stay valid while the other kind starts. They end when the suite's teardown
// clears the map.
std::map<SshServerKind, SshServer>& sftp_servers() {
  static std::map<SshServerKind, SshServer> servers;
  return servers;
}

// ssh-keygen is required for both kinds, since the host key's fingerprint is read through it.
// Without this check first, fingerprint_of would dereference an empty optional.
bool sftp_peer_available(SshServerKind kind) {
  if (!qmtest::find_program(qmtest::kSshKeygen)) return false;
  return kind == SshServerKind::Rclone ? qmtest::find_program(qmtest::kRclone).has_value() : qmtest::sshd_available();
}

std::string fingerprint_of(const fs::path& pub) {
  auto run = qmtest::run_program({qmtest::find_program("ssh-keygen")->string(), "-lf", pub.string()});
  // Cuts the fingerprint out of the ssh-keygen line, which also holds the key length, comment and
  // type. "SHA256:" is 7 characters and a 32-byte digest in unpadded base64 is 43, which makes the
  // 50 taken here. When the marker is missing, the whole output is returned, so that a failed
  // comparison shows what the tool said.
  size_t at = run.output.find("SHA256:");
  return at == std::string::npos ? run.output : run.output.substr(at, 50);
}

// Returns the server of this kind, starting it on the first call. The map entry is made before
// anything can fail and stays there with its error text, so a server that would not start is not
// tried again by each test; SetUp reports the stored error instead.
SshServer& sftp_server(SshServerKind kind) {
  auto& servers = sftp_servers();
  if (auto it = servers.find(kind); it != servers.end()) return it->second;
  SshServer& s = servers[kind];
  // The served folder is made outside the checkout, because sshd reads it as another user, who has
  // to be able to reach it. Keys and server files go to a scratch folder of their own, so they
  // never show up in a listing.
  s.root = std::make_unique<TempDir>(TempDir::OutsideCheckout{});
  s.scratch = std::make_unique<TempDir>();
  const fs::path key = s.scratch->path() / "host_key";
  if (auto made = qmtest::make_host_key(key); !made) {
    s.error = made.error();
    return s;
  }
  s.host_key_pub = fs::path(key).concat(".pub");
  s.key_fingerprint = fingerprint_of(s.host_key_pub);
  // An immediately called lambda, so that both kinds leave through one result and the login's
  // failure can return early. It fills in user and password on the way, which connection() later
  // reads.
  auto started = [&]() -> std::expected<qmtest::ServerProcess, std::string> {
    if (kind == SshServerKind::Rclone) {
      s.user = "u";
      s.password = "p";
      return qmtest::start_rclone_sftp(s.root->path(), s.scratch->path(), key);
    }
    // sshd needs a real account to log in to. Its uid and gid are noted here because hand_over
    // later gives the test's files to that account.
    auto login = qmtest::SshLogin::create(s.root->path());
    if (!login) return std::unexpected(login.error());
    s.login = std::move(*login);
    s.user = s.login->user();
    // Its files live in the test's private folder: the login must get in.
    fs::permissions(s.root->path(), fs::perms(0755));
    s.password = s.login->password();
    passwd* pw = ::getpwnam(s.user.c_str());
    s.uid = pw ? pw->pw_uid : 0;
    s.gid = pw ? pw->pw_gid : 0;
    return qmtest::start_sshd(s.scratch->path(), key, s.user);
  }();
  if (started) s.process.emplace(std::move(*started));
  else s.error = started.error();
  return s;
}

// Runs each test once per server kind. The server is shared, while the folder on it, the local
// folder, the known_hosts file and the control channel are new for each test, so tests meet
// neither each other's files nor an already accepted key.
class SftpRealServerTest : public ::testing::TestWithParam<SshServerKind> {
 protected:
  // Starts the servers ahead of the first test. A kind whose programs are missing is left out here
  // and dealt with in SetUp, where the test can say which program it needs.
  static void SetUpTestSuite() {
    for (SshServerKind kind : {SshServerKind::Rclone, SshServerKind::Sshd})
      if (sftp_peer_available(kind)) sftp_server(kind);
  }
  static void TearDownTestSuite() { sftp_servers().clear(); }
  void SetUp() override {
    if (GetParam() == SshServerKind::Sshd) QM_REQUIRE_SSHD();
    QM_REQUIRE_PEER(sftp_peer_available(GetParam()),
                    GetParam() == SshServerKind::Rclone ? qmtest::kRclone : qmtest::kSshKeygen);
    server = &sftp_server(GetParam());
    ASSERT_TRUE(server->process) << server->error;
    name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A parameterised test is called "FolderOperations/sshd"; cutting at the slash leaves
    // "FolderOperations", which is usable as a single folder name. The two kinds may share that
    // name because each has its own root.
    name = name.substr(0, name.find('/'));
    fs::create_directory(server->root->path() / name);
    hand_over(server->root->path() / name);
    // The "config" folder does not exist yet: recording the first key has to create it. That is
    // why "config" turns up in the local folder listings the transfer tests compare.
    known_hosts = local / "config" / "known_hosts";
    settings.known_hosts_file = known_hosts;
  }

  // An empty argument means the server's real password, so a test that wants a refusal passes a
  // wrong, non-empty one.
  RemoteConnection connection(std::string password = {}) const {
    RemoteConnection c = qmtest::local_connection(RemoteProtocol::Sftp, server->process->port());
    c.username = server->user;
    c.password = password.empty() ? server->password : password;
    return c;
  }
  // Accepts an unknown key by default, which most tests need as their known_hosts file starts out
  // missing. Tests about the key itself pass their own callback, or null for no prompt at all.
  std::expected<std::unique_ptr<SftpBackend>, std::string> connect(HostKeyCallback prompt = sftp_answer(false)) {
    return sftp_connect_blocking(connection(), std::move(prompt), settings);
  }
  // For tests in which the connection is not the subject. A failure is recorded here with its text
  // and null is returned, so the caller still has to assert on the pointer before using it.
  std::unique_ptr<SftpBackend> connected() {
    auto c = connect();
    EXPECT_TRUE(c.has_value()) << c.error();
    return c ? std::move(*c) : nullptr;
  }
  // The server path of a path below the test's folder: rclone serves its
  // root as "/", sshd shows the real file system.
  std::string remote(const std::string& rel = {}) const {
    // The same folder under the name the server knows it by. For remote("a.bin") in
    // FolderOperations, rclone is asked for "/FolderOperations/a.bin", sshd for the absolute path
    // on disk.
    std::string base = GetParam() == SshServerKind::Rclone ? "/" + name : (server->root->path() / name).string();
    return rel.empty() ? base : base + "/" + rel;
  }
  // The counterpart of remote(): the same relative path as the test process sees it, used to
  // prepare files and to check results without going through the client.
  fs::path on_server(const std::string& rel = {}) const {
    return rel.empty() ? server->root->path() / name : server->root->path() / name / rel;
  }
  // sshd works as the test login: what the test made must be its own.
  void hand_over(const fs::path& path) const {
    // rclone runs as the test's own user, so there is no owner to change.
    if (GetParam() != SshServerKind::Sshd) return;
    ::lchown(path.c_str(), server->uid, server->gid);
    // lchown and the symlink test keep this on the links themselves: a link is handed over, but
    // the folder it points to is not entered through it. The recursive iterator does not follow
    // folder links by default either.
    if (fs::is_directory(path) && !fs::is_symlink(path))
      for (const auto& e : fs::recursive_directory_iterator(path)) ::lchown(e.path().c_str(), server->uid, server->gid);
  }
  // Writes straight to the server's disk, behind the client's back, and hands the file over, since
  // sshd could otherwise be refused when it renames, replaces or removes it.
  void put(const std::string& rel, std::string_view content) {
    qmtest::write_file(on_server(rel), content);
    hand_over(on_server(rel));
  }

  SshServer* server = nullptr;
  std::string name;
  TempDir local;
  fs::path known_hosts;
  SftpSettings settings;
  qmtest::TestControl ctl;
};

// Follows one key from the first question to later use: the client asks and records it, OpenSSH's
// own tools find it in the file, and the client still recognises it once OpenSSH has hashed the
// host names.
TEST_P(SftpRealServerTest, NewKeyIsAskedRememberedAndReadByOpenSsh) {
  std::vector<HostKeyPrompt> asked;
  auto c = connect(sftp_answer(false, &asked));
  ASSERT_TRUE(c.has_value()) << c.error();
  ASSERT_EQ(asked.size(), 1u);
  auto* fresh = std::get_if<host_key::NewKey>(&asked[0]);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->key_type, "ssh-ed25519");
  EXPECT_EQ(fresh->fingerprint, server->key_fingerprint);

  // OpenSSH writes a host on a port other than 22 as "[address]:port" in known_hosts, so the
  // lookup has to take that form to match.
  const std::string lookup = "[127.0.0.1]:" + std::to_string(server->process->port());
  const std::string keygen = qmtest::find_program("ssh-keygen")->string();
  // Two different questions to ssh-keygen: -l shows that the recorded line parses as a key with
  // the right fingerprint, -F that it is filed under the name OpenSSH would look for.
  auto listed = qmtest::run_program({keygen, "-lf", known_hosts.string()});
  EXPECT_NE(listed.output.find(server->key_fingerprint), std::string::npos) << listed.output;
  auto found = qmtest::run_program({keygen, "-F", lookup, "-f", known_hosts.string()});
  EXPECT_EQ(found.code, 0) << found.output;
  // Hashed by OpenSSH, the file still lets us in without a question.
  auto hashed = qmtest::run_program({keygen, "-H", "-f", known_hosts.string()});
  ASSERT_EQ(hashed.code, 0) << hashed.output;
  // Proves that the hashing took place. If the plain name were still in the file, the next
  // connection would say nothing about reading hashed lines.
  EXPECT_EQ(qmtest::read_file(known_hosts).find(lookup), std::string::npos);
  c->reset();
  // This callback would refuse, so a successful connection means it was not called. The unchanged
  // count below says the same in a second way.
  auto again = connect(sftp_answer(true, &asked));
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(asked.size(), 1u);

  if (auto ssh = qmtest::find_program("ssh")) {
    // OpenSSH's client gets this known_hosts file and no other, with strict checking and no way to
    // ask for a password. The host key is checked before authentication, so "Permission denied" is
    // the good outcome here: it shows that the key was accepted and the login came next.
    auto run = qmtest::run_program({ssh->string(), "-F", "/dev/null", "-o", "BatchMode=yes", "-o",
                                    "StrictHostKeyChecking=yes", "-o", "UserKnownHostsFile=" + known_hosts.string(),
                                    "-o", "GlobalKnownHostsFile=/dev/null", "-p",
                                    std::to_string(server->process->port()), server->user + "@127.0.0.1", "true"});
    EXPECT_EQ(run.output.find("Host key verification failed"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Permission denied"), std::string::npos) << run.output;
  }
}

// Two ways to lack consent, no callback at all and a callback that says no, give the same error.
// Neither may create the file, or a refused key would pass as known at the next attempt.
TEST_P(SftpRealServerTest, UnknownKeyWithoutPromptIsRefusedAndFileUntouched) {
  auto c = connect(nullptr);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), "Unknown server key");
  EXPECT_FALSE(fs::exists(known_hosts));
  std::vector<HostKeyPrompt> asked;
  auto refused = connect(sftp_answer(true, &asked));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Unknown server key");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_FALSE(fs::exists(known_hosts));
}

// Records a freshly made key under the server's name, so that the real key arrives as a changed
// one. Without a prompt, or on refusal, the file must stay as it was byte for byte; on acceptance
// the new key takes the old one's place.
TEST_P(SftpRealServerTest, ChangedKeyWarnsWithBothFingerprints) {
  // The server's key as another server had it: what a regenerated key looks like.
  const fs::path other = local / "other_key";
  ASSERT_TRUE(qmtest::make_host_key(other).has_value());
  const std::string pub = qmtest::read_file(fs::path(other).concat(".pub"));
  const std::string lookup = "[127.0.0.1]:" + std::to_string(server->process->port());
  fs::create_directories(known_hosts.parent_path());
  // The trailing newline and spaces of the .pub file are trimmed, since the text becomes part of a
  // known_hosts line that ends in a single newline of its own.
  const std::string old_line = lookup + " " + pub.substr(0, pub.find_last_not_of(" \n") + 1) + "\n";
  qmtest::write_file(known_hosts, old_line);

  auto silent = connect(nullptr);
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error(), "Unknown server key");
  std::vector<HostKeyPrompt> asked;
  auto refused = connect(sftp_answer(true, &asked));
  ASSERT_FALSE(refused.has_value());
  ASSERT_EQ(asked.size(), 1u);
  auto* changed = std::get_if<host_key::ChangedKey>(&asked[0]);
  ASSERT_NE(changed, nullptr);
  // The two fingerprints must not be swapped: the known one belongs to the key in the file, the
  // received one to the key the server has just shown. The user decides by comparing them.
  EXPECT_EQ(changed->known_fingerprint, fingerprint_of(fs::path(other).concat(".pub")));
  EXPECT_EQ(changed->received_fingerprint, server->key_fingerprint);
  EXPECT_EQ(qmtest::read_file(known_hosts), old_line);

  auto accepted = connect(sftp_answer(false, &asked));
  ASSERT_TRUE(accepted.has_value()) << accepted.error();
  EXPECT_EQ(qmtest::read_file(known_hosts).find(pub.substr(0, 40)), std::string::npos);
  // One entry, not two: the new key replaces the old line. A leftover old entry would sit beside
  // the new one and contradict it.
  EXPECT_EQ(known_hosts_entries(known_hosts, lookup)->size(), 1u);
}

// A known_hosts line may name several hosts. Replacing the key for one of them has to take that
// name off the shared line without touching the key of the other, and must not leave the old key
// behind to be reported again.
TEST_P(SftpRealServerTest, ReplacingAKeyOnASharedLineIsAskedOnce) {
  // OpenSSH's usual form: one line for the name and the address.
  const fs::path other = local / "other_key";
  ASSERT_TRUE(qmtest::make_host_key(other).has_value());
  std::string pub = qmtest::read_file(fs::path(other).concat(".pub"));
  pub = pub.substr(0, pub.find_last_not_of(" \n") + 1);
  const std::string lookup = "[127.0.0.1]:" + std::to_string(server->process->port());
  fs::create_directories(known_hosts.parent_path());
  qmtest::write_file(known_hosts, "example.com," + lookup + " " + pub + "\n");

  std::vector<HostKeyPrompt> asked;
  auto replaced = connect(sftp_answer(false, &asked));
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(std::get_if<host_key::ChangedKey>(&asked[0]), nullptr);
  // Closes the first session before connecting anew. The refusing callback that follows would make
  // the second connection fail if the key were questioned once more.
  replaced->reset();
  auto again = connect(sftp_answer(true, &asked));
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(asked.size(), 1u) << "the replaced key is reported as changed again";
  EXPECT_EQ(known_hosts_entries(known_hosts, lookup)->size(), 1u);
  // The other name keeps its old key.
  auto kept = known_hosts_entries(known_hosts, "example.com");
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_NE(qmtest::read_file(known_hosts).find("example.com " + pub + "\n"), std::string::npos)
      << qmtest::read_file(known_hosts);
}

TEST_P(SftpRealServerTest, WrongPasswordIsRefusedInTheInterfaceLanguage) {
  const uint8_t saved = app_language.load();
  // 1 selects English and 0 French. The error text is made while connecting, so the language has
  // to be set before the call, and each language needs a new attempt.
  for (uint8_t lang : {uint8_t(1), uint8_t(0)}) {
    app_language = lang;
    auto c = sftp_connect_blocking(connection("wrong"), sftp_answer(false), settings);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), lang == 1 ? "Authentication refused" : "Authentification refusee");
  }
  app_language = saved;
  // The key accepted on the way stays recorded.
  EXPECT_TRUE(fs::exists(known_hosts));
}

// Takes one folder through its life: listed empty, filled, renamed into, refused while not empty,
// then emptied and removed. Most steps are confirmed on the server's disk, so a client that merely
// reports success would be caught.
TEST_P(SftpRealServerTest, FolderOperations) {
  qmtest::EnglishTexts english;
  auto b = connected();
  ASSERT_TRUE(b);
  auto empty = b->list(remote());
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE(empty->empty());

  ASSERT_TRUE(b->make_dir(remote("sub")).has_value());
  EXPECT_TRUE(fs::is_directory(on_server("sub")));
  if (GetParam() == SshServerKind::Sshd) {  // rclone's mkdir is idempotent
    auto twice = b->make_dir(remote("sub"));
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error(), name_taken_text(remote("sub")));
  }

  put("a.bin", std::string(1000, 'x'));
  // After January 2038: the time attribute is unsigned.
  const int64_t late = qmtest::utc(2040, 3, 4, 5, 6, 7);
  // The two entries are the access and the modification time. The date is 2,214,450,367 seconds
  // after 1970: above 2,147,483,647, the largest signed 32-bit value, yet within an unsigned one.
  // Read as signed, it would come out as a date before 1970.
  timespec times[2] = {{late, 0}, {late, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, on_server("a.bin").c_str(), times, 0), 0);
  auto rows = b->list(remote());
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ(sftp_names(*rows), (std::vector<std::string>{"a.bin", "sub"}));
  const RemoteEntry* a = sftp_row(*rows, "a.bin");
  // The row is used without a null check because the comparison of names above has shown what the
  // listing holds.
  EXPECT_EQ(a->size, 1000u);
  EXPECT_FALSE(a->is_dir);
  EXPECT_EQ(a->modified, qmtest::utc_file_time(2040, 3, 4, 5, 6, 7));
  EXPECT_TRUE(sftp_row(*rows, "sub")->is_dir);

  ASSERT_TRUE(b->rename(remote("a.bin"), remote("sub/b.bin")).has_value());
  EXPECT_TRUE(fs::exists(on_server("sub/b.bin")));
  // sub still holds b.bin, so a plain remove_dir has to fail. The file is removed next, and then
  // the same call succeeds.
  auto not_empty = b->remove_dir(remote("sub"));
  EXPECT_FALSE(not_empty.has_value());
  ASSERT_TRUE(b->remove_file(remote("sub/b.bin")).has_value());
  ASSERT_TRUE(b->remove_dir(remote("sub")).has_value());
  EXPECT_FALSE(fs::exists(on_server("sub")));

  // The error names the request, the path and the reason. The full text is compared for both
  // servers, as a missing folder is a case they both report as such.
  auto missing = b->list(remote("none"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "The server did not list the folder " + remote("none") + ": it does not exist");
}

// Every request the server refuses reads as what was asked, of which path,
// and why, in the interface language: never the bare status ("Failure:
// Failure" is what sshd says of a folder that is not empty).
TEST_P(SftpRealServerTest, RefusedRequestsNameTheRequestThePathAndWhy) {
  // Prepares one obstacle per request: a folder that is not empty, a file where a folder is
  // expected, and names that do not exist. Nothing below may succeed, since the same requests run
  // again in the second language.
  auto b = connected();
  ASSERT_TRUE(b);
  fs::create_directory(on_server("full"));
  put("full/inside.txt", "x");
  hand_over(on_server("full"));
  put("file.txt", "f");
  qmtest::write_file(local / "up.txt", "u");
  const bool sshd = GetParam() == SshServerKind::Sshd;
  struct Case {
    // The request is stored as a function, not as its result, so that it can run once per
    // language. The functions capture the fixture and `b` by reference and must not outlive this
    // test.
    std::function<std::string()> run;
    std::string english, french;
    std::string reason_en, reason_fr;  // sshd's reason; rclone may say its own
  };
  // Brings a result without a value into the same form as the other cases. "done" for an
  // unexpected success matches none of the expected texts, so it fails with a readable message.
  auto error_of = [](std::expected<void, std::string> r) { return r ? std::string("done") : r.error(); };
  const std::vector<Case> cases = {
      {[&] { return error_of(b->remove_dir(remote("full"))); }, "The server did not delete the folder " + remote("full"),
       "Le serveur n'a pas supprime le dossier " + remote("full"), "it may not be empty", "il n'est peut-etre pas vide"},
      {[&] { return error_of(b->remove_dir(remote("gone"))); }, "The server did not delete the folder " + remote("gone"),
       "Le serveur n'a pas supprime le dossier " + remote("gone"), "it does not exist", "il n'existe pas"},
      {[&] { return error_of(b->remove_file(remote("gone.txt"))); },
       "The server did not delete the file " + remote("gone.txt"),
       "Le serveur n'a pas supprime le fichier " + remote("gone.txt"), "it does not exist", "il n'existe pas"},
      {[&] { return error_of(b->rename(remote("gone.txt"), remote("new.txt"))); },
       "The server did not rename " + remote("gone.txt") + " to " + remote("new.txt"),
       "Le serveur n'a pas renomme " + remote("gone.txt") + " en " + remote("new.txt"), "it does not exist",
       "il n'existe pas"},
      {[&] { return error_of(b->make_dir(remote("gone/sub"))); },
       "The server did not create the folder " + remote("gone/sub"),
       "Le serveur n'a pas cree le dossier " + remote("gone/sub"), "it does not exist", "il n'existe pas"},
      {[&] {
         // The path goes through a regular file as if it were a folder. sshd reports this like a
         // missing path, hence the same reason as for a name that is not there.
         auto rows = b->list(remote("file.txt/x"));
         return rows ? std::string("listed") : rows.error();
       },
       "The server did not list the folder " + remote("file.txt/x"),
       "Le serveur n'a pas liste le dossier " + remote("file.txt/x"), "it does not exist", "il n'existe pas"},
      {[&] { return sftp_outcome(b->upload(local / "up.txt", remote("gone/up.txt"), make_byte_counter(), ctl.control)); },
       "The server did not store the file " + remote("gone/up.txt"),
       "Le serveur n'a pas enregistre le fichier " + remote("gone/up.txt"), "it does not exist", "il n'existe pas"},
  };
  for (uint8_t lang : {uint8_t(1), uint8_t(0)}) {
    qmtest::ScopedAppLanguage language(lang);
    for (const Case& c : cases) {
      // The fixed part of the message, checked for both servers. Only the separator differs
      // between the languages: ": " in English, " : " in French, with a space before the colon.
      const std::string& what = lang == 1 ? c.english : c.french;
      SCOPED_TRACE(what);
      const std::string text = c.run();
      EXPECT_TRUE(text.starts_with(what + (lang == 1 ? ": " : " : "))) << text;
      EXPECT_EQ(text.find("Failure"), std::string::npos) << text;
      if (sshd) {
        // The whole text, reason included, is pinned for sshd alone, since rclone may word its
        // reasons differently.
        EXPECT_EQ(text, what + (lang == 1 ? ": " + c.reason_en : " : " + c.reason_fr));
      }
    }
  }
  // Nothing was changed by the refusals.
  EXPECT_EQ(qmtest::read_file(on_server("full/inside.txt")), "x");
  // The names are checked too: an unwanted "gone" folder or a leftover from the failed upload
  // would appear here.
  EXPECT_EQ(qmtest::folder_names(on_server()), (std::vector<std::string>{"file.txt", "full"}));
}

// A request above the session's packet limit is refused before it is sent:
// the server would end the whole session on it.
TEST_P(SftpRealServerTest, RequestAboveThePacketLimitFailsAloneAndTheSessionGoesOn) {
  auto b = connected();
  ASSERT_TRUE(b);
  // A single name of 300,000 bytes makes the request too large on its own. The error is local, so
  // the next two calls can use the same session; had the packet gone out, they would fail along
  // with it.
  auto made = b->make_dir(remote(std::string(300'000, 'n')));
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "Limit exceeded: packet exceeds server limit");
  ASSERT_TRUE(b->make_dir(remote("after")).has_value());
  auto rows = b->list(remote());
  ASSERT_TRUE(rows.has_value()) << rows.error();
  // Shows that the second folder was made and that nothing came of the first request, not even a
  // shortened name.
  EXPECT_EQ(sftp_names(*rows), (std::vector<std::string>{"after"}));
}

// A name another program took after the folder was listed: the rename asks
// the server first and refuses, on a server that would replace (rclone) as
// on one that would not (sshd).
TEST_P(SftpRealServerTest, RenameOntoANameTakenSinceTheListingIsRefused) {
  auto b = connected();
  ASSERT_TRUE(b);
  put("mine.txt", "mine");
  put("other.txt", "other");
  // The listing comes before "race.txt" and "race dir" exist, so the client cannot know of them
  // from it. Only a check made at the time of the rename can find them.
  ASSERT_TRUE(b->list(remote()).has_value());
  put("race.txt", "made by another program");
  fs::create_directory(on_server("race dir"));
  hand_over(on_server("race dir"));
  for (const char* taken : {"race.txt", "race dir"}) {
    SCOPED_TRACE(taken);
    // Tried against a file and against a folder, and refused with the same text for both. The
    // contents checked afterwards show that neither the source nor the target was touched.
    auto onto = b->rename(remote("mine.txt"), remote(taken));
    ASSERT_FALSE(onto.has_value()) << "renamed onto " << taken;
    EXPECT_EQ(onto.error(), name_taken_text(remote(taken)));
  }
  EXPECT_EQ(qmtest::read_file(on_server("race.txt")), "made by another program");
  EXPECT_EQ(qmtest::read_file(on_server("mine.txt")), "mine");
  // The same source can still be moved to a free name, so the refusals come from the taken target
  // and not from the source or the session.
  ASSERT_TRUE(b->rename(remote("mine.txt"), remote("free.txt")).has_value());
  EXPECT_EQ(qmtest::read_file(on_server("free.txt")), "mine");
  auto missing = b->rename(remote("none.txt"), remote("free2.txt"));
  EXPECT_FALSE(missing.has_value());
}

// Deletes a tree that holds a link to a folder outside it. "kept" lies beside "tree" and its file
// must survive each removal: that is the proof that the link was removed as a link and not
// entered.
TEST_P(SftpRealServerTest, RemoveRecursiveTakesTheTreeAndNeverFollowsALink) {
  fs::create_directories(on_server("tree/d/e"));
  qmtest::write_file(on_server("tree/x.txt"), "x");
  qmtest::write_file(on_server("tree/d/y.txt"), "y");
  fs::create_directories(on_server("kept"));
  qmtest::write_file(on_server("kept/k.txt"), "k");
  const bool links = GetParam() == SshServerKind::Sshd;  // rclone does not serve links
  if (links) fs::create_directory_symlink(on_server("kept"), on_server("tree/link"));
  // The files were written directly, so the whole test folder is handed over in one go, the link
  // included.
  hand_over(on_server());
  auto b = connected();
  ASSERT_TRUE(b);
  if (links) {
    auto rows = b->list(remote("tree"));
    ASSERT_TRUE(rows.has_value()) << rows.error();
    ASSERT_NE(sftp_row(*rows, "link"), nullptr);
    EXPECT_TRUE(sftp_row(*rows, "link")->is_dir) << "a link lists as what it points to";
    // Removing the link that lists as a folder removes the link only, with
    // or without a trailing "/".
    for (const std::string& given : {remote("tree/link"), remote("tree/link") + "/"}) {
      SCOPED_TRACE(given);
      auto unlinked = b->remove_recursive(given, true);
      ASSERT_TRUE(unlinked.has_value()) << unlinked.error();
      EXPECT_FALSE(fs::is_symlink(on_server("tree/link")));
      EXPECT_TRUE(fs::exists(on_server("kept/k.txt")));
      // The link is put back after each pass. The second pass needs it, and so does the removal of
      // the whole tree further down, which must meet a link on its way.
      fs::create_directory_symlink(on_server("kept"), on_server("tree/link"));
      hand_over(on_server("tree/link"));
    }
  }
  auto removed = b->remove_recursive(remote("tree") + "/", true);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_FALSE(fs::exists(on_server("tree")));
  EXPECT_TRUE(fs::exists(on_server("kept/k.txt")));
}

// A link lists as what it points to, as a local link opens as its folder:
// OpenSSH's /bin -> usr/bin is a folder. One that leads nowhere lists as a
// local one does (a file of its own size) and never fails the listing.
// rclone serves no links at all: its listing still holds the rest.
TEST_P(SftpRealServerTest, LinksListAsWhatTheyPointTo) {
  fs::create_directories(on_server("usr/bin"));
  qmtest::write_file(on_server("usr/bin/tool"), "tool");
  qmtest::write_file(on_server("file.txt"), "twelve bytes");
  fs::create_directory_symlink("usr/bin", on_server("bin"));
  fs::create_symlink("file.txt", on_server("file_link"));
  fs::create_symlink("nowhere", on_server("dangling"));
  // A link to itself. Following it fails for another reason than a missing target does (too many
  // levels instead of no such file), and both have to end in the same kind of row.
  fs::create_symlink("loop", on_server("loop"));
  hand_over(on_server());
  auto b = connected();
  ASSERT_TRUE(b);
  auto rows = b->list(remote());
  ASSERT_TRUE(rows.has_value()) << rows.error();
  if (GetParam() == SshServerKind::Rclone) {
    EXPECT_TRUE(sftp_row(*rows, "usr") && sftp_row(*rows, "usr")->is_dir);
    EXPECT_TRUE(sftp_row(*rows, "file.txt"));
    return;
  }
  // Sorted by byte value, "file.txt" comes before "file_link", as '.' is lower than '_'. All six
  // names are here, so the two broken links did not cost the listing any other row.
  EXPECT_EQ(sftp_names(*rows), (std::vector<std::string>{"bin", "dangling", "file.txt", "file_link", "loop", "usr"}));
  const RemoteEntry* bin = sftp_row(*rows, "bin");
  EXPECT_TRUE(bin->is_dir);
  EXPECT_TRUE(bin->is_link);
  // The expected size is read from the disk, since the size of a folder depends on the file
  // system.
  struct stat target {};
  ASSERT_EQ(::stat(on_server("usr/bin").c_str(), &target), 0);
  EXPECT_EQ(bin->size, static_cast<uint64_t>(target.st_size)) << "the folder's size, not the link's";
  const RemoteEntry* file_link = sftp_row(*rows, "file_link");
  EXPECT_FALSE(file_link->is_dir);
  // "twelve bytes" is 12 bytes long, while the link's own size would be 8, the length of
  // "file.txt". The number therefore tells which of the two was read.
  EXPECT_EQ(file_link->size, 12u);
  for (const char* lost : {"dangling", "loop"}) {
    SCOPED_TRACE(lost);
    const RemoteEntry* row = sftp_row(*rows, lost);
    struct stat own {};
    // lstat describes the link itself. Following either of these two fails, so the link's own size
    // is what is left to show.
    ASSERT_EQ(::lstat(on_server(lost).c_str(), &own), 0);
    EXPECT_FALSE(row->is_dir);
    EXPECT_TRUE(row->is_link);
    EXPECT_EQ(row->size, static_cast<uint64_t>(own.st_size));
  }
  // Enter on the link: its folder lists.
  auto inside = b->list(remote("bin"));
  ASSERT_TRUE(inside.has_value()) << inside.error();
  EXPECT_EQ(sftp_names(*inside), std::vector<std::string>{"tool"});
}

// Sends content up over an existing file, reads it back over another, and compares bytes, counter
// and folder after each direction. The sizes cover nothing at all, an exact power of two
// (262,144), an odd length, and 9 MiB plus 3 bytes, which ends in a partial block.
TEST_P(SftpRealServerTest, TransfersKeepEveryByte) {
  auto b = connected();
  ASSERT_TRUE(b);
  // The last is larger than the channel window several times over.
  for (size_t size : {size_t(0), size_t(262'144), size_t(700'001), size_t(9'437'187)}) {
    SCOPED_TRACE(size);
    const std::string content = qmtest::binary_bytes(size, static_cast<uint32_t>(size));
    qmtest::write_file(local / "up.bin", content);
    // The target already holds 34 bytes. With size 0 that is more than the new content, so an
    // upload that wrote over the file without cutting it off would leave old bytes behind.
    put("up.bin", "older and longer content than some");
    auto sent = make_byte_counter();
    TransferResult up = b->upload(local / "up.bin", remote("up.bin"), sent, ctl.control);
    ASSERT_EQ(sftp_outcome(up), "Done");
    EXPECT_EQ(sent->load(), size);
    EXPECT_EQ(qmtest::read_file(on_server("up.bin")), content);

    qmtest::write_file(local / "down.bin", "old");
    auto received = make_byte_counter();
    TransferResult down = b->download(remote("up.bin"), local / "down.bin", received, ctl.control);
    ASSERT_EQ(sftp_outcome(down), "Done");
    EXPECT_EQ(received->load(), size);
    EXPECT_EQ(qmtest::read_file(local / "down.bin"), content);
    // Exactly these names: a temporary file left beside the target after a finished download would
    // be a fourth one.
    EXPECT_EQ(qmtest::folder_names(local.path()), (std::vector<std::string>{"config", "down.bin", "up.bin"}));
  }
}

// Fails a transfer at its three ends: the server's file is missing, the local folder is missing,
// and the local source is missing. Each time the target must be as it was, and the session must
// still answer afterwards.
TEST_P(SftpRealServerTest, FailedTransfersTouchNothing) {
  qmtest::EnglishTexts english;
  auto b = connected();
  ASSERT_TRUE(b);
  qmtest::write_file(local / "keep.txt", "mine");
  TransferResult r = b->download(remote("none.bin"), local / "keep.txt", make_byte_counter(), ctl.control);
  EXPECT_EQ(sftp_outcome(r), "The server did not send the file " + remote("none.bin") + ": it does not exist");
  EXPECT_EQ(qmtest::read_file(local / "keep.txt"), "mine");
  put("f.bin", "data");
  TransferResult nowhere = b->download(remote("f.bin"), local / "no" / "f.bin", make_byte_counter(), ctl.control);
  // Error 2 is ENOENT. These failures come from the local system and not from the server, so the
  // text carries the system's number in place of a server's reason.
  EXPECT_NE(sftp_outcome(nowhere).find("(os error 2)"), std::string::npos) << sftp_outcome(nowhere);
  TransferResult no_source = b->upload(local / "absent", remote("g.bin"), make_byte_counter(), ctl.control);
  EXPECT_NE(sftp_outcome(no_source).find("(os error 2)"), std::string::npos);
  EXPECT_FALSE(fs::exists(on_server("g.bin")));
  EXPECT_EQ(qmtest::folder_names(local.path()), (std::vector<std::string>{"config", "keep.txt"}));
  // The session is still usable after the failures.
  EXPECT_TRUE(b->list(remote()).has_value());
}

TEST_P(SftpRealServerTest, CancelStopsBetweenBlocks) {
  auto b = connected();
  ASSERT_TRUE(b);
  const std::string content = qmtest::binary_bytes(6 << 20);
  put("big.bin", content);
  qmtest::write_file(local / "big.bin", content);

  // Already cancelled: nothing moves, and neither leaves anything behind.
  ctl.sender.send(quillops::OpControl{quillops::control::Cancel{}});
  EXPECT_EQ(sftp_outcome(b->download(remote("big.bin"), local / "d.bin", make_byte_counter(), ctl.control)),
            "Cancelled");
  EXPECT_FALSE(fs::exists(local / "d.bin"));
  qmtest::TestControl ctl2;
  ctl2.sender.send(quillops::OpControl{quillops::control::Cancel{}});
  EXPECT_EQ(sftp_outcome(b->upload(local / "big.bin", remote("u.bin"), make_byte_counter(), ctl2.control)),
            "Cancelled");
  EXPECT_FALSE(fs::exists(on_server("u.bin")));

  // Under way.
  qmtest::TestControl ctl3;
  qmtest::write_file(local / "d.bin", "previous");
  auto bytes = make_byte_counter();
  TransferResult down;
  {
    // Cancels once 300,000 of the 6,291,456 bytes have been counted: late enough that data is
    // flowing, early enough that much is left. The helper lives in a block of its own, so it is
    // gone before the results are checked.
    qmtest::SendWhenMoving cancel(bytes, 300'000, ctl3.sender, quillops::OpControl{quillops::control::Cancel{}});
    down = b->download(remote("big.bin"), local / "d.bin", bytes, ctl3.control);
  }
  EXPECT_EQ(sftp_outcome(down), "Cancelled");
  EXPECT_LT(bytes->load(), content.size());
  // The old file is still whole after some new data had arrived, so a download must not write into
  // the target until it is complete.
  EXPECT_EQ(qmtest::read_file(local / "d.bin"), "previous");
  EXPECT_EQ(qmtest::folder_names(local.path()), (std::vector<std::string>{"big.bin", "config", "d.bin"}));

  qmtest::TestControl ctl4;
  auto up_bytes = make_byte_counter();
  TransferResult up;
  {
    qmtest::SendWhenMoving cancel(up_bytes, 300'000, ctl4.sender, quillops::OpControl{quillops::control::Cancel{}});
    up = b->upload(local / "big.bin", remote("u.bin"), up_bytes, ctl4.control);
  }
  EXPECT_EQ(sftp_outcome(up), "Cancelled");
  EXPECT_LT(up_bytes->load(), content.size());
  EXPECT_FALSE(fs::exists(on_server("u.bin"))) << "a cancelled upload left a file under its name";
  // The abandoned replies are dropped: the session goes on.
  auto rows = b->list(remote());
  ASSERT_TRUE(rows.has_value()) << rows.error();
  // The session has two broken-off transfers behind it, and replies to them may still have been on
  // their way. A full download compared byte by byte shows that none of them was taken for part of
  // the new one. The upload has already used up the Cancel sent on ctl4, so the channel can serve
  // again.
  ASSERT_EQ(sftp_outcome(b->download(remote("big.bin"), local / "d.bin", make_byte_counter(), ctl4.control)), "Done");
  EXPECT_EQ(qmtest::read_file(local / "d.bin"), content);
}

// The download runs on the test's own thread, while a second thread plays the user: it waits for
// the first bytes, pauses, sees the download thread come to rest, and resumes. The flags are
// checked after the join, which is also what lets plain bools be read here.
TEST_P(SftpRealServerTest, PausedTransferWaitsAndResumes) {
  auto b = connected();
  ASSERT_TRUE(b);
  const std::string content = qmtest::binary_bytes(3 << 20);
  put("p.bin", content);
  auto bytes = make_byte_counter();
  const pid_t worker = qmtest::current_thread_id();
  std::atomic<bool> returned{false};
  bool moving = false, held = false, went_on = false;
  // One thread sends both, Pause first: a Resume that overtook its Pause
  // would be dropped, and the Pause would then hold the download for good.
  std::thread owner([&] {
    // `returned` ends the wait as well, so a download that fails at the start does not hold this
    // thread until the time runs out.
    moving = qmtest::eventually([&] { return bytes->load() > 0 || returned; });
    ctl.sender.send(quillops::OpControl{quillops::control::Pause{}});
    held = qmtest::wait_until_blocked(worker);
    ctl.sender.send(quillops::OpControl{quillops::control::Resume{}});
    went_on = qmtest::eventually([&] { return returned.load(); });
    // The way out when Resume had no effect: without the Cancel, download() would not return and
    // the join below would never be reached.
    if (!went_on) ctl.sender.send(quillops::OpControl{quillops::control::Cancel{}});
  });
  TransferResult down = b->download(remote("p.bin"), local / "p.bin", bytes, ctl.control);
  returned = true;
  owner.join();
  EXPECT_TRUE(moving) << "the download never started";
  EXPECT_TRUE(held) << "the download never stopped after the pause";
  EXPECT_TRUE(went_on) << "the download stayed paused after Resume";
  ASSERT_EQ(sftp_outcome(down), "Done");
  EXPECT_EQ(qmtest::read_file(local / "p.bin"), content);
}

INSTANTIATE_TEST_SUITE_P(Servers, SftpRealServerTest, ::testing::Values(SshServerKind::Rclone, SshServerKind::Sshd),
                         [](const ::testing::TestParamInfo<SshServerKind>& info) {
                           return info.param == SshServerKind::Rclone ? std::string("rclone") : std::string("sshd");
                         });

// ---- servers that misbehave --------------------------------------------------

TEST(SftpHostileServer, SilentServerEndsInATimeout) {
  // Something accepts the connection at the TCP level but says nothing, so the client must give up
  // by itself. No key was ever shown, hence no known_hosts file may appear.
  qmtest::DeadListener dead;
  SftpSettings settings;
  qmtest::TempDir dir;
  settings.known_hosts_file = dir / "kh";
  settings.timeouts.connect = 500ms;
  auto c = sftp_connect_blocking(qmtest::local_connection(RemoteProtocol::Sftp, dead.port()), sftp_answer(false),
                                 settings);
  ASSERT_FALSE(c.has_value());
  EXPECT_FALSE(c.error().empty());
  EXPECT_FALSE(fs::exists(dir / "kh"));
}

// The name lists of the client's first key exchange message (sent in the
// clear), read by a listener that answers with its banner and nothing more.
std::vector<std::string> client_kexinit_lists(int listener) {
  std::vector<std::string> lists;
  const int fd = ::accept(listener, nullptr, nullptr);
  if (fd < 0) return lists;
  // A client that stops sending ends the read after 30 seconds, so the thread cannot hang and the
  // test can join it.
  timeval wait{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string banner = "SSH-2.0-OpenSSH_9.2 scripted\r\n";
  (void)!::write(fd, banner.data(), banner.size());
  // Reads exactly n bytes or gives an empty string, be it for an error, a timeout or the end of
  // the stream. Callers can therefore take a non-empty result as complete.
  auto read_exact = [fd](size_t n) {
    std::string out(n, '\0');
    for (size_t got = 0; got < n;) {
      const ssize_t r = ::read(fd, out.data() + got, n - got);
      if (r <= 0) return std::string();
      got += size_t(r);
    }
    return out;
  };
  // The client's banner is read one byte at a time up to its line end. A larger read could swallow
  // the start of the key exchange packet that follows directly.
  for (std::string line; !line.ends_with("\r\n");) {
    const std::string c = read_exact(1);
    if (c.empty()) break;
    line += c;
  }
  auto be32 = [](std::string_view b, size_t at) {
    // Each byte goes through uint8_t first: a plain char from 0x80 up may be negative and would
    // set the upper bits when widened.
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
  };
  const std::string head = read_exact(4);
  // The first four bytes give the packet's length. The bound keeps a nonsense length from being
  // allocated; the packet is then left empty and no list is read from it.
  const std::string packet = head.size() == 4 && be32(head, 0) < 65536 ? read_exact(be32(head, 0)) : std::string();
  // padding length, SSH_MSG_KEXINIT (20), 16 cookie bytes, then the lists
  if (packet.size() > 18 && packet[1] == 20) {
    // A list is a four-byte length followed by its text. With "none" at offset 18, the length 4 is
    // at 18 to 21, the text at 22 to 25, and the next list starts at 26. A length that runs past
    // the packet ends the loop, so the caller sees fewer than ten lists.
    for (size_t at = 18; lists.size() < 10 && at + 4 <= packet.size();) {
      const uint32_t n = be32(packet, at);
      if (at + 4 + n > packet.size()) break;
      lists.emplace_back(packet.substr(at + 4, n));
      at += 4 + n;
    }
  }
  ::close(fd);
  return lists;
}

// Pins the client's algorithm offer, in order, as it goes over the wire. Order counts, because in
// SSH the client's first choice that the server also supports is the one used. A change of library
// or settings that adds, drops or reorders an algorithm fails here.
TEST(SftpKeyExchange, TheClientOffersTheModernAlgorithmsOnly) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  // The socket was bound to port 0, so the system picked a free port; this reads back which one.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::vector<std::string> lists;
  // The socket is already listening, so it does not matter whether the client connects before the
  // thread reaches accept. `lists` belongs to the thread until the join below.
  std::thread server([&] { lists = client_kexinit_lists(listener); });
  TempDir dir;
  SftpSettings settings;
  settings.known_hosts_file = dir / "kh";
  auto c = sftp_connect_blocking(qmtest::local_connection(RemoteProtocol::Sftp, ntohs(addr.sin_port)), nullptr,
                                 settings);
  server.join();
  ::close(listener);
  // The listener hangs up after reading the offer, so the connection must fail. What counts is
  // what was sent before that.
  EXPECT_FALSE(c.has_value());
  ASSERT_EQ(lists.size(), 10u);
  EXPECT_EQ(lists[0],
            "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
            "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256,"
            "ext-info-c,kex-strict-c-v00@openssh.com");
  EXPECT_EQ(lists[1],
            "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256,"
            "ssh-rsa");
  // The protocol has separate lists for the two directions, first client to server, then server to
  // client. The ciphers are at 2 and 3, the MACs at 4 and 5, and compression at 6 and 7.
  for (size_t cipher : {2u, 3u})
    EXPECT_EQ(lists[cipher], "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr");
  for (size_t mac : {4u, 5u})
    EXPECT_EQ(lists[mac], "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256");
  EXPECT_EQ(lists[6], "none");
  EXPECT_EQ(lists[7], "none");
}

TEST(SftpHostileServer, NamesThatAreNoAddressAreRefusedBeforeConnecting) {
  qmtest::EnglishTexts english;
  // An empty name, one with a user in front, one that reads like a command line option, and two
  // with white space in them. All get the same text, which shows that they are turned down as
  // names and not by a failed connection.
  for (std::string host : {"", "u@127.0.0.1", "-oProxyCommand=x", "a b", "h\nx"}) {
    RemoteConnection c = qmtest::local_connection(RemoteProtocol::Sftp, 22);
    c.host = host;
    auto r = sftp_connect_blocking(c, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Invalid host name") << host;
  }
  RemoteConnection c = qmtest::local_connection(RemoteProtocol::Sftp, 22);
  // The .invalid domain is reserved and never resolves, so this well-formed name passes the check
  // above and fails at the lookup, with a text of its own.
  c.host = "no-such-host.invalid";
  auto r = sftp_connect_blocking(c, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "could not resolve to any address");
}

// A connection to a private sshd started with `options`, the new key accepted.
std::expected<std::unique_ptr<SftpBackend>, std::string> connect_to_sshd(const qmtest::SshdOptions& options) {
  // These folders, the login and the server are all local to the function. They are gone when it
  // returns, so the result serves to look at a refused connection, not to go on working with an
  // open one.
  TempDir scratch, dir(TempDir::OutsideCheckout{});
  if (!qmtest::make_host_key(scratch / "hk")) return std::unexpected(std::string("no host key"));
  auto login = qmtest::SshLogin::create(dir.path());
  if (!login) return std::unexpected(login.error());
  auto sshd = qmtest::start_sshd(scratch.path(), scratch / "hk", (*login)->user(), options);
  if (!sshd) return std::unexpected(sshd.error());
  RemoteConnection c = qmtest::local_connection(RemoteProtocol::Sftp, sshd->port());
  c.username = (*login)->user();
  c.password = (*login)->password();
  SftpSettings settings;
  settings.known_hosts_file = dir / "kh";
  settings.timeouts.read = 3000ms;
  return sftp_connect_blocking(c, sftp_answer(false), settings);
}

// libssh refuses an empty user name as "Invalid argument in
// ssh_options_set": the text says what is missing, and nothing is dialled.
TEST(SftpConnectTest, AnEmptyUserNameIsRefusedBeforeConnecting) {
  qmtest::EnglishTexts english;
  qmtest::DeadListener silent;
  RemoteConnection c = qmtest::local_connection(RemoteProtocol::Sftp, silent.port());
  c.username.clear();
  SftpSettings settings;
  // With 20 seconds to connect and a listener that never speaks, dialling would take far longer
  // than the 10 seconds allowed below. The elapsed time thus tells a check made beforehand from a
  // wait on the server.
  settings.timeouts.connect = std::chrono::seconds(20);
  const auto started = std::chrono::steady_clock::now();
  auto b = sftp_connect_blocking(c, nullptr, settings);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error(), "SFTP needs a user name to log in with.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "it waited on the server";
}

TEST(SftpHostileServer, ServerWithoutSftpSubsystem) {
  QM_REQUIRE_SSHD();
  qmtest::EnglishTexts english;
  // Login works and the channel opens; what is missing is the SFTP subsystem. The text has to name
  // that step instead of a general connection failure.
  auto r = connect_to_sshd({.sftp_subsystem = false, .sftp_command = std::nullopt, .authorized_keys = std::nullopt});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "The server refused the SFTP subsystem");
}

// An SSH server of libssh's that logs anyone in and answers the subsystem
// request only once the SFTP INIT has arrived on the channel.
class LateSubsystemAnswerServer {
 public:
  // Binds to a free loopback port and serves one client on its own thread. If any of the socket
  // calls fails, the port stays 0 and no thread is started, which the test checks first.
  explicit LateSubsystemAnswerServer(bool accept) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, accept] { serve(accept); });
  }
  ~LateSubsystemAnswerServer() {
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown above wakes a thread still waiting in accept. The listener is closed only after
    // the join, so its descriptor number cannot be reused while the thread may still touch it.
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }
  // Whether INIT came before the subsystem request had any answer.
  bool init_before_answer() const { return init_before_answer_; }

 private:
  // Handles one client from key exchange to goodbye. It answers messages until the subsystem
  // request comes in, holds that one back, reads the channel for INIT, and only then replies. A
  // client that waits for the answer before sending INIT would be stuck here until a timeout.
  void serve(bool accept) {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    ssh_bind bind = ssh_bind_new();
    ssh_session session = ssh_new();
    ssh_key key = nullptr;
    ssh_channel channel = nullptr;
    ssh_message held = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) == SSH_OK &&
        ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) == SSH_OK &&
        ssh_bind_accept_fd(bind, session, fd) == SSH_OK && ssh_handle_key_exchange(session) == SSH_OK) {
      // Ends when the request is in hand, or when the client goes away and no message comes.
      while (!held) {
        ssh_message msg = ssh_message_get(session);
        if (!msg) break;
        const int type = ssh_message_type(msg), sub = ssh_message_subtype(msg);
        if (type == SSH_REQUEST_AUTH && sub == SSH_AUTH_METHOD_PASSWORD) {
          ssh_message_auth_reply_success(msg, 0);
        } else if (type == SSH_REQUEST_CHANNEL_OPEN && sub == SSH_CHANNEL_SESSION && !channel) {
          channel = ssh_message_channel_request_open_reply_accept(msg);
        } else if (type == SSH_REQUEST_CHANNEL && sub == SSH_CHANNEL_REQUEST_SUBSYSTEM) {
          // The message is kept for a later answer, so `continue` passes over the free at the end
          // of the loop. It is freed further down, after the reply.
          held = msg;
          continue;
        } else {
          // Clients commonly begin with the "none" method. The refusal then has to list password
          // as available, or the client would have nothing to try next.
          if (type == SSH_REQUEST_AUTH) ssh_message_auth_set_methods(msg, SSH_AUTH_METHOD_PASSWORD);
          ssh_message_reply_default(msg);
        }
        ssh_message_free(msg);
      }
      std::string got;
      char buf[256];
      // An INIT packet is 9 bytes: a length of 4, a type of 1 and a version of 4. It may arrive in
      // pieces, so reading goes on until all 9 are there, the channel ends, or a minute passes.
      while (channel && held && got.size() < 9) {
        const int n = ssh_channel_read_timeout(channel, buf, sizeof buf, 0, 60'000);
        if (n <= 0) break;
        got.append(buf, size_t(n));
      }
      // The type comes right after the four length bytes, at index 4. The flag is set before the
      // reply goes out, so a client that has had its answer can count on finding it set.
      init_before_answer_ = got.size() >= 9 && got[4] == 1;  // SSH_FXP_INIT
      if (held) {
        if (accept) ssh_message_channel_request_reply_success(held);
        else ssh_message_reply_default(held);
        ssh_message_free(held);
      }
      // The matching VERSION packet: length 5, type 2, then version 3 in four bytes. It is sent
      // only after the subsystem has been accepted, and completes the SFTP start on the client's
      // side.
      static constexpr char kVersion3[] = {0, 0, 0, 5, 2, 0, 0, 0, 3};
      if (accept && init_before_answer_) ssh_channel_write(channel, kVersion3, sizeof kVersion3);
      // Silent from here on, until the client leaves.
      while (channel && ssh_channel_read_timeout(channel, buf, sizeof buf, 0, 60'000) > 0) {
      }
    } else {
      ::close(fd);
    }
    if (channel) ssh_channel_free(channel);
    ssh_disconnect(session);
    ssh_free(session);
    ssh_bind_free(bind);
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  // Atomic, because the server thread writes it while the test reads it without having joined that
  // thread.
  std::atomic<bool> init_before_answer_ = false;
  std::thread thread_;
};

// The subsystem request is not awaited: INIT follows it at once, and the
// answer, however late, is read while the version reply is awaited.
TEST(SftpHostileServer, TheSubsystemAnswerIsAwaitedAtTheSftpStart) {
  // Both answers come equally late. Acceptance must lead to a working session, and refusal must
  // still be reported as a refused subsystem, not as a timeout or a closed channel.
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accepted" : "refused");
    LateSubsystemAnswerServer server(accept);
    ASSERT_NE(server.port(), 0);
    TempDir dir;
    SftpSettings settings;
    settings.known_hosts_file = dir / "kh";
    settings.timeouts.read = 5000ms;
    auto c = sftp_connect_blocking(qmtest::local_connection(RemoteProtocol::Sftp, server.port()), sftp_answer(false),
                                   settings);
    if (accept) {
      EXPECT_TRUE(c.has_value()) << c.error();
    } else {
      ASSERT_FALSE(c.has_value());
      EXPECT_EQ(c.error(), "The server refused the SFTP subsystem");
    }
    // Drops the connection if there is one. The server's last loop ends when the client leaves, so
    // its destructor does not have to sit out the read timeout.
    c = std::unexpected(std::string());
    EXPECT_TRUE(server.init_before_answer());
  }
}

TEST(SftpHostileServer, ARefusedSessionChannelIsNamedByTheServersReason) {
  QM_REQUIRE_SSHD();
  auto r = connect_to_sshd(
      {.sftp_subsystem = true, .sftp_command = std::nullopt, .authorized_keys = std::nullopt, .sessions = false});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Failed to open channel (ConnectFailed)");  // sshd's reason 2 for MaxSessions 0
}

// sshd in front of a scripted SFTP program: what a hostile server can send.
class SftpScriptedServerTest : public ::testing::Test {
 protected:
  // Starts one sshd for the suite, with the script in place of the SFTP program. The script is
  // given the path of a mode file, so a test can choose the behaviour without restarting the
  // server. Any failure is kept in error_ and reported by SetUp.
  static void SetUpTestSuite() {
    if (!qmtest::sshd_available()) return;
    scratch_ = std::make_unique<TempDir>(TempDir::OutsideCheckout{});
    fs::permissions(scratch_->path(), fs::perms(0755));
    // The login runs the script: a copy where it can reach it.
    const fs::path script = scratch_->path() / "sftp_hostile.py";
    fs::copy_file(qmtest::server_scripts_dir() / "sftp_hostile.py", script);
    fs::permissions(script, fs::perms(0644));
    mode_file_ = scratch_->path() / "mode";
    qmtest::write_file(mode_file_, "names");
    fs::permissions(mode_file_, fs::perms(0666));
    if (auto made = qmtest::make_host_key(scratch_->path() / "hk"); !made) {
      error_ = made.error();
      return;
    }
    auto login = qmtest::SshLogin::create(scratch_->path());
    if (!login) {
      error_ = login.error();
      return;
    }
    login_ = std::move(*login);
    qmtest::SshdOptions options;
    options.sftp_command = std::string(qmtest::kPython) + " " +
                           script.string() + " " + mode_file_.string();
    auto sshd = qmtest::start_sshd(scratch_->path(), scratch_->path() / "hk", login_->user(), options);
    if (sshd) server_.emplace(std::move(*sshd));
    else error_ = sshd.error();
  }
  static void TearDownTestSuite() {
    // The reverse of the order of creation: first the server, then the login it uses, then the
    // folder that holds the script, the mode file and the keys.
    server_.reset();
    login_.reset();
    scratch_.reset();
  }
  void SetUp() override {
    QM_REQUIRE_SSHD();
    ASSERT_TRUE(server_) << error_;
    settings.known_hosts_file = config.path() / "kh";
    // One second, so that the tests with a silent server end soon.
    settings.timeouts.read = 1000ms;
  }
  // The mode must be written before connecting, as sshd starts the script for the new session.
  // Within one test a second connection finds the key already recorded, because known_hosts is
  // kept in the fixture.
  std::unique_ptr<SftpBackend> connect_in(const char* mode) {
    qmtest::write_file(mode_file_, mode);
    RemoteConnection c = qmtest::local_connection(RemoteProtocol::Sftp, server_->port());
    c.username = login_->user();
    c.password = login_->password();
    auto b = sftp_connect_blocking(c, sftp_answer(false), settings);
    EXPECT_TRUE(b.has_value()) << b.error();
    return b ? std::move(*b) : nullptr;
  }

  static inline std::unique_ptr<TempDir> scratch_;
  static inline std::unique_ptr<qmtest::SshLogin> login_;
  static inline std::optional<qmtest::ServerProcess> server_;
  static inline fs::path mode_file_;
  static inline std::string error_;
  // known_hosts goes to a folder of its own, so `local` holds only what a transfer leaves there
  // and can be compared with an empty list.
  TempDir local, config;
  SftpSettings settings;
  qmtest::TestControl ctl;
};

// The script lists names that cannot be file names beside one good one. A listing leaves them out
// and shows the rest, while a recursive delete refuses altogether: it would otherwise build paths
// to delete out of such names.
TEST_F(SftpScriptedServerTest, NamesThatAreNoFileNamesNeverReachAPath) {
  qmtest::EnglishTexts english;
  auto b = connect_in("names");
  ASSERT_TRUE(b);
  auto rows = b->list("/d");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ(sftp_names(*rows), std::vector<std::string>{"ok.txt"});
  auto again = connect_in("names");
  ASSERT_TRUE(again);
  auto removed = again->remove_recursive("/d", true);
  ASSERT_FALSE(removed.has_value());
  EXPECT_TRUE(removed.error().starts_with("Refused: the server lists a name")) << removed.error();
}

TEST_F(SftpScriptedServerTest, SilentServerEndsInATimeout) {
  auto b = connect_in("silent");
  ASSERT_TRUE(b);
  auto rows = b->list("/d");
  ASSERT_FALSE(rows.has_value());
  // The session opens normally and the silence begins with the listing, so it is the read timeout
  // of one second that ends the call, not the one for connecting.
  EXPECT_EQ(rows.error(), "Timeout");
}

// The script announces a packet above the client's limit. The client has to give up on the
// announced length, and as the stream cannot be picked up again behind it, the session ends there.
TEST_F(SftpScriptedServerTest, HugePacketIsRefusedUnread) {
  auto b = connect_in("huge");
  ASSERT_TRUE(b);
  auto rows = b->list("/d");
  ASSERT_FALSE(rows.has_value());
  EXPECT_TRUE(rows.error().starts_with("Limit exceeded")) << rows.error();
  // The session is over: later calls fail at once instead of waiting.
  EXPECT_FALSE(b->list("/d").has_value());
}

// A server that never ends a folder's listing: the listing stops at its
// size bound with its error, and holds no more than that meanwhile.
TEST_F(SftpScriptedServerTest, EndlessListingStopsAtItsSizeBound) {
  qmtest::EnglishTexts english;
  // The bound is lowered to 1,048,576 bytes to reach it quickly, and the request's time limit is
  // raised to ten minutes so that it cannot strike first. The expected text then proves which of
  // the two stopped the listing.
  settings.timeouts.listing_max_bytes = 1 << 20;
  settings.timeouts.request = 600s;
  auto b = connect_in("endless");
  ASSERT_TRUE(b);
  auto rows = b->list("/d");
  ASSERT_FALSE(rows.has_value()) << rows->size() << " entries listed";
  EXPECT_EQ(rows.error(), listing_too_large_text(1 << 20));
}

TEST_F(SftpScriptedServerTest, MoreDataThanAskedFailsTheDownloadAndLeavesNothing) {
  auto b = connect_in("overread");
  ASSERT_TRUE(b);
  // A reply longer than the block asked for must not be written or cut to fit: the download fails
  // as a whole, and neither the target nor a temporary file may remain.
  TransferResult r = b->download("/f", local / "f.bin", make_byte_counter(), ctl.control);
  EXPECT_EQ(sftp_outcome(r), "unexpected response packet");
  EXPECT_EQ(qmtest::folder_names(local.path()), std::vector<std::string>{});
}

// The upload's end: the durability request is sent only when announced,
// even for an empty file, and its answer, like a late refused write,
// decides the outcome.
TEST_F(SftpScriptedServerTest, TheDurabilityRequestAndTheLastWritesDecideTheUpload) {
  struct Case {
    const char* mode;
    size_t size;
    std::string outcome;
  };
  // The refusal of fsync is tried with an empty file too, where no write comes before it.
  // "no-fsync" stands for a server that does not announce the request, so leaving it out must
  // still count as success. In "write-late" the error belongs to a write that was already under
  // way and must not be lost at the end.
  const Case cases[] = {
      {"fsync-refused", 0, "The server did not store the file /up.bin: fsync is not here"},
      {"fsync-refused", 300'000, "The server did not store the file /up.bin: fsync is not here"},
      {"fsync-odd", 10, "Unexpected packet"},
      {"no-fsync", 300'000, "Done"},
      {"write-late", 600'000, "The server did not store the file /up.bin: disk full"},
  };
  qmtest::EnglishTexts english;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.size));
    qmtest::write_file(local / "up.bin", qmtest::binary_bytes(c.size, 7));
    auto b = connect_in(c.mode);
    ASSERT_TRUE(b);
    auto sent = make_byte_counter();
    EXPECT_EQ(sftp_outcome(b->upload(local / "up.bin", "/up.bin", sent, ctl.control)), c.outcome);
    // With the disk full, how far the counter got depends on when the refusal arrived, so it is
    // left unchecked. In the other cases all the data had gone out before the outcome was decided,
    // even where that outcome is an error.
    if (!c.outcome.ends_with("disk full")) {
      EXPECT_EQ(sent->load(), c.size);
    }
  }
}

}  // namespace
}  // namespace quillmoor

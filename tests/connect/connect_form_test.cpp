/*
 * Checks the connection form from typed text to a live session: validation, ports that follow the
 * protocol, favourites, the host key answer and the polling of an attempt. An attempt reports
 * through the receiver in form.pending, and poll_connect_form reads it until a session or an error
 * comes out. Favourites are made either from a connection or from the raw form fields, and the two
 * ways treat blanks differently. Tests that compare error texts hold an EnglishTexts while they
 * run, since the messages depend on the language.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "app_language.h"
#include "connect/connect_form.h"
#include "credential/saved_password.h"
#include "remote_servers.h"
#include "temp_dir.h"
#include "wait.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

// The host is judged before the port, so an empty host with port "x" reports only the host. A port
// may have blanks around it and one plus sign, and its length counts as well as its value: "00022"
// gives 22, but "000022" is refused. The range is 0 to 65535, both ends accepted.
TEST(ConnectFormValidation, HostAndPortAreCheckedHostFirst) {
  qmtest::EnglishTexts english;
  struct Case {
    std::string host, port, root;
    // No value means the input is accepted. The want fields are compared only then, so refused
    // rows leave them at "" and 0.
    std::optional<std::string> error;
    std::string want_host;
    uint16_t want_port;
    // The folder loses the blanks around it, U+00A0 and U+3000 among them, and becomes "/" if
    // nothing remains. The rest is passed on unchanged, even a lone byte that is not UTF-8.
    std::string want_root;
  } cases[] = {
      {"   ", "22", "/", "Host is required.", "", 0, ""},
      {"", "x", "/", "Host is required.", "", 0, ""},
      {" h.example ", "22", "/", {}, "h.example", 22, "/"},
      {"\u00A0h\u3000", "+22", "", {}, "h", 22, "/"},
      {"h", " 22 ", " /srv ", {}, "h", 22, "/srv"},
      {"h", "0", "/", {}, "h", 0, "/"},
      {"h", "65535", "/", {}, "h", 65535, "/"},
      {"h", "", "/", "Invalid port.", "", 0, ""},
      {"h", "-1", "/", "Invalid port.", "", 0, ""},
      {"h", "65536", "/", "Invalid port.", "", 0, ""},
      {"h", "2 2", "/", "Invalid port.", "", 0, ""},
      {"h", "ab", "/", "Invalid port.", "", 0, ""},
      {"h", "++22", "/", "Invalid port.", "", 0, ""},
      {"h", "00022", "/", {}, "h", 22, "/"},
      {"h", "000022", "/", "Invalid port.", "", 0, ""},
      {"h", "65534", "/", {}, "h", 65534, "/"},
      {"h", "99999", "/", "Invalid port.", "", 0, ""},
      {"h", "+", "/", "Invalid port.", "", 0, ""},
      // The remote folder is the server's to read: only the blanks around it go.
      {"h", "21", "..", {}, "h", 21, ".."},
      {"h", "21", " ../x ", {}, "h", 21, "../x"},
      {"h", "21", "a/b", {}, "h", 21, "a/b"},
      {"h", "21", "\t.hidden.\u00A0", {}, "h", 21, ".hidden."},
      {"h", "21", "caf\xE9", {}, "h", 21, "caf\xE9"},
      {"h", "21", " \u3000 ", {}, "h", 21, "/"},
  };
  for (const auto& c : cases) {
    ConnectFormState form = ConnectFormState::make(PaneSide::Left);
    form.host = c.host;
    form.port = c.port;
    form.root_path = c.root;
    // Blanks can be part of a login or a password, so both must come back untrimmed, unlike the
    // host, port and folder.
    form.username = " u ";
    form.password = " pw ";
    auto got = validate_connect_form(form);
    SCOPED_TRACE(c.host + "|" + c.port);
    // Compared for accepted rows too: a form that validates must carry no error.
    EXPECT_EQ(form.error, c.error);
    if (c.error) {
      EXPECT_FALSE(got);
      EXPECT_EQ(form.host, c.host);  // fields stay as typed
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->host, c.want_host);
    EXPECT_EQ(got->port, c.want_port);
    EXPECT_EQ(got->root_path, c.want_root);
    EXPECT_EQ(got->username, " u ");
    EXPECT_EQ(got->password, " pw ");
  }
}

TEST(ConnectFormProtocol, AnotherProtocolSetsItsPortTheSameKeepsTheTypedOne) {
  ConnectFormState form = ConnectFormState::make(PaneSide::Right);
  EXPECT_EQ(form.port, "22");
  form.port = "2222";
  // The form starts on SFTP, so this picks the protocol it already has, and the typed port must
  // survive.
  select_connect_protocol(form, RemoteProtocol::Sftp);
  EXPECT_EQ(form.port, "2222");
  select_connect_protocol(form, RemoteProtocol::WebDav);
  EXPECT_EQ(form.port, "443");
  // Set while WebDAV is chosen, then carried through FTP and back: changing the protocol resets
  // the port but not this choice.
  form.insecure_http = true;
  select_connect_protocol(form, RemoteProtocol::Ftp);
  EXPECT_EQ(form.port, "21");
  select_connect_protocol(form, RemoteProtocol::WebDav);
  EXPECT_TRUE(form.insecure_http);
}

TEST(ConnectFormFavorites, SameServerReplacedInPlaceOtherUserAppended) {
  std::vector<RemoteFavorite> favorites;
  RemoteConnection c;
  c.protocol = RemoteProtocol::Ftp;
  c.host = "h";
  c.port = 21;
  c.username = "a";
  c.root_path = "/one";
  remember_favorite(favorites, favorite_for_connection(c, false));
  // Same host, port and user under another protocol: this counts as a different server and gets
  // its own entry.
  RemoteConnection other = c;
  other.protocol = RemoteProtocol::Sftp;
  remember_favorite(favorites, favorite_for_connection(other, false));
  // Only the folder differs from the first entry, so that entry is overwritten where it stands.
  // The four calls therefore leave three entries: the FTP one for "a" with "/two", the SFTP one,
  // and the one for "b".
  c.root_path = "/two";
  remember_favorite(favorites, favorite_for_connection(c, false));
  c.username = "b";
  remember_favorite(favorites, favorite_for_connection(c, false));
  ASSERT_EQ(favorites.size(), 3u);
  EXPECT_EQ(favorites[0].root_path, "/two");
  EXPECT_EQ(favorites[0].label, "a@h");
  EXPECT_EQ(favorites[1].protocol, RemoteProtocol::Sftp);
  EXPECT_EQ(favorites[2].username, "b");
}

// The label is the login and the host, whatever the protocol and the port.
TEST(ConnectFormFavorites, LabelsAreTheUserAndTheHost) {
  struct Case {
    RemoteProtocol protocol;
    uint16_t port;
  };
  // Each protocol comes with its usual port and another one, so a label that showed only unusual
  // ports, such as "u@h:2121", would fail too.
  for (const Case& c : {Case{RemoteProtocol::Ftp, 21}, Case{RemoteProtocol::Ftp, 2121}, Case{RemoteProtocol::Sftp, 22},
                        Case{RemoteProtocol::Sftp, 2222}, Case{RemoteProtocol::WebDav, 443},
                        Case{RemoteProtocol::WebDav, 8080}}) {
    RemoteConnection connection;
    connection.protocol = c.protocol;
    connection.host = "h";
    connection.port = c.port;
    connection.username = "u";
    EXPECT_EQ(favorite_for_connection(connection, false).label, "u@h");
  }
}

TEST(ConnectFormFavorites, PasswordSavedOnlyWhenAskedAndComesBack) {
  qmtest::IsolatedHome home;
  RemoteConnection c;
  c.host = "h";
  c.port = 2222;
  c.username = "u";
  c.password = "pässwörd";
  c.root_path = "/srv";
  RemoteFavorite with = favorite_for_connection(c, true);
  ASSERT_TRUE(with.password_protected);
  // The stored text must not hold the password in readable form. The non-ASCII letters also check
  // that its UTF-8 bytes survive the round trip below.
  EXPECT_EQ(with.password_protected->find("pässwörd"), std::string::npos);
  ConnectFormState form = ConnectFormState::from_favorite(PaneSide::Right, with);
  EXPECT_EQ(form.password, "pässwörd");
  EXPECT_EQ(form.port, "2222");
  EXPECT_EQ(form.root_path, "/srv");
  EXPECT_EQ(form.side, PaneSide::Right);
  EXPECT_FALSE(favorite_for_connection(c, false).password_protected);
  // With an empty password there is nothing to protect, so no value is stored even when saving is
  // asked for.
  c.password.clear();
  EXPECT_FALSE(favorite_for_connection(c, true).password_protected);
  // A stored text that cannot be turned back still gives a usable form, with the password left
  // empty for the user to type.
  with.password_protected = "not-base64_";
  EXPECT_EQ(ConnectFormState::from_favorite(PaneSide::Left, with).password, "");
}

// The texts as typed, the port parsed as at submission, the password only
// when asked for.
TEST(ConnectFormFavorites, AFavoriteIsTheFormsFieldsAsTyped) {
  qmtest::IsolatedHome home;
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  select_connect_protocol(form, RemoteProtocol::WebDav);
  form.host = "\u00A0dav.example ";
  form.port = " +8443 ";
  form.username = " me ";
  form.password = "pw";
  form.root_path = " /srv/ ";
  form.insecure_http = true;
  // Unlike validation, this trims nothing: the no-break space stays in the host and also reaches
  // the label, which joins the raw login and host. Only the port is parsed, so " +8443 " becomes
  // 8443.
  RemoteFavorite f = favorite_from_form(form);
  EXPECT_EQ(f.label, " me @\u00A0dav.example ");
  EXPECT_EQ(f.host, "\u00A0dav.example ");
  EXPECT_EQ(f.username, " me ");
  EXPECT_EQ(f.root_path, " /srv/ ");
  EXPECT_EQ(f.port, 8443);
  EXPECT_EQ(f.protocol, RemoteProtocol::WebDav);
  EXPECT_TRUE(f.insecure_http);
  // The test has not touched save_password, so a new form starts with saving switched on.
  ASSERT_TRUE(f.password_protected);
  EXPECT_EQ(unprotect_secret(*f.password_protected), "pw");
  // A port that does not parse falls back to the protocol's own, here 443 for WebDAV. The cleared
  // folder stays empty instead of becoming "/" as it does in validation.
  form.port = "99999";
  form.root_path.clear();
  form.save_password = false;
  f = favorite_from_form(form);
  EXPECT_EQ(f.port, 443);
  EXPECT_EQ(f.root_path, "");
  EXPECT_FALSE(f.password_protected);
}

TEST(ConnectFormAnswer, AnswerClearsTheQuestionAndReachesTheThread) {
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  // The form keeps the sending end, and the receiver stays here in the place of the connecting
  // thread.
  auto [tx, rx] = quillops::channel<bool>();
  form.host_key_answer = std::move(tx);
  form.host_key_prompt = HostKeyPrompt(host_key::NewKey{"ssh-ed25519", "SHA256:x"});
  answer_host_key(form, false);
  EXPECT_FALSE(form.host_key_prompt);
  auto got = rx.try_recv();
  // The value is an optional bool, so an answer of "no" must be told apart from no answer: first
  // that something arrived, then that it is false.
  ASSERT_TRUE(got.value);
  EXPECT_FALSE(*got.value);
  form.host_key_answer.reset();
  form.host_key_prompt = HostKeyPrompt(host_key::NewKey{});
  answer_host_key(form, true);  // no channel: only the question goes
  EXPECT_FALSE(form.host_key_prompt);
}

TEST(ConnectFormPoll, ThreadEndingWithoutAnswerIsAnInternalError) {
  qmtest::EnglishTexts english;
  ConnectFormState form = ConnectFormState::make(PaneSide::Left);
  {
    // While the sender lives, an empty channel means the attempt is still running, and the poll
    // asks for a repaint. The sender is destroyed at the end of this block without having sent an
    // event.
    auto [tx, rx] = quillops::channel<ConnectEvent>();
    form.pending = std::move(rx);
    form.connecting = true;
    EXPECT_TRUE(poll_connect_form(form).repaint);
  }
  // The closed channel is now noticed: the form stops connecting, drops the receiver and shows an
  // error, so it cannot wait forever on a thread that has gone.
  ConnectPoll poll = poll_connect_form(form);
  EXPECT_FALSE(poll.repaint);
  EXPECT_FALSE(form.connecting);
  EXPECT_FALSE(form.pending);
  EXPECT_EQ(form.error, "Internal connection error.");
}

// The whole flow against a real FTP server: submit, poll, session and favourite.
TEST(ConnectFormPoll, SubmittedFormConnectsToARealServer) {
  QM_REQUIRE_PEER(qmtest::python_module_available("pyftpdlib"), qmtest::kPyftpdlib);
  qmtest::IsolatedHome home;
  qmtest::TempDir root;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // server starts. It is the one row the listing at the end expects.
  std::ofstream(root.path() / "f.txt") << "x";
  auto server = qmtest::start_pyftpd(root.path());
  ASSERT_TRUE(server.has_value()) << server.error();
  ConnectFormState form = ConnectFormState::make(PaneSide::Right);
  select_connect_protocol(form, RemoteProtocol::Ftp);
  form.host = " 127.0.0.1 ";
  form.port = std::to_string(server->port());
  form.username = "u";
  form.password = "p";
  form.root_path = "";
  ASSERT_TRUE(submit_connect_form(form));
  EXPECT_TRUE(form.connecting);
  // The favourite takes the fields as they stand at the success.
  form.host = " elsewhere ";
  form.port = "x";
  std::optional<ConnectPoll> done;
  ASSERT_TRUE(qmtest::eventually([&] {
    ConnectPoll p = poll_connect_form(form);
    // The poll result that brings the session also brings the favourite, so it is moved out at
    // once; the next poll starts from a fresh result.
    if (p.session) done = std::move(p);
    // A failed attempt also ends the wait, as connecting goes false, and the check below then
    // shows the form's error instead of a timeout.
    return done.has_value() || !form.connecting;
  }, 60s)) << "no outcome";
  ASSERT_TRUE(done) << form.error.value_or("");
  ASSERT_TRUE(done->favorite);
  EXPECT_EQ(done->favorite->host, " elsewhere ");
  EXPECT_EQ(done->favorite->label, "u@ elsewhere ");
  EXPECT_EQ(done->favorite->port, 21);  // a port text that does not parse: the protocol's own
  EXPECT_EQ(done->favorite->root_path, "");
  EXPECT_EQ(done->session->connection.host, "127.0.0.1");  // the tab's connection is the one made
  ASSERT_TRUE(done->favorite->password_protected);
  EXPECT_EQ(unprotect_secret(*done->favorite->password_protected), "p");
  // Listing through the session shows that the backend works after the form has handed it over.
  auto rows = done->session->backend->list("/");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ(rows->size(), 1u);
}

}  // namespace
}  // namespace quillmoor

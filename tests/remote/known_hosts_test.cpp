/*
 * Tests the record of SSH server keys kept in a known_hosts file and the decision made from it
 * when a server presents a key. Small helpers build key blobs and file lines from a one-character
 * seed, so equal seeds give equal keys and another seed stands for a different key. A table checks
 * lookup verdicts on text in memory, then the file tests write through remember_host_key and look
 * the result up again. The decision tests drive SshHandler::check_server_key with a prompt that
 * logs its questions, and a last test covers the base64 helpers.
 */
#include <thread>

#include <gtest/gtest.h>

#include "remote/host_key_check.h"
#include "remote/known_hosts.h"
#include "remote/ssh_key_text.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

// A wire-encoded key: the algorithm string, then `seed` bytes standing for
// the key material.
std::string kh_blob(std::string_view algorithm, char seed) {
  std::string out;
  // Writes the length as four bytes, highest first: the 11 characters of "ssh-ed25519" give 00 00
  // 00 0b.
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((algorithm.size() >> s) & 0xff);
  out.append(algorithm);
  // The second length field is 0x20, the 32 seed bytes that follow. The count 4 is needed because
  // the literal starts with NUL bytes.
  out.append("\0\0\0\x20", 4);
  out.append(32, seed);
  return out;
}
// Leaves out the line break, so a case can choose "\n", "\r\n" or an unfinished last line. The
// algorithm stands in the line twice, once as text and once inside the encoded blob.
std::string kh_line(std::string_view names, std::string_view algorithm, char seed) {
  return std::string(names) + " " + std::string(algorithm) + " " + base64_encode(kh_blob(algorithm, seed));
}
// The salt is the HMAC key and the host name the message, so the same name under another salt_seed
// gives different text that must still match.
std::string kh_hashed(std::string_view name, char salt_seed) {
  std::string salt(20, salt_seed);
  return "|1|" + base64_encode(salt) + "|" + base64_encode(hmac_sha1(salt, name));
}

struct LookupCase {
  const char* label;
  std::string text;
  std::string name;
  std::string presented;
  KnownHostsVerdict verdict;
  // Lines count from 1, and 0 means the row does not check which line differed.
  size_t differing_line = 0;
};

class KnownHostsLookupTable : public ::testing::TestWithParam<LookupCase> {};

TEST_P(KnownHostsLookupTable, Verdict) {
  const LookupCase& c = GetParam();
  auto entries = known_hosts_entries_in(c.text, c.name);
  // Text that cannot be parsed has no entries to look up, so its error is turned into a Failed
  // verdict that a row can expect like the others.
  KnownHostsLookup found = entries ? known_hosts_lookup(*entries, c.presented)
                                   : KnownHostsLookup{KnownHostsVerdict::Failed, std::nullopt, entries.error()};
  EXPECT_EQ(found.verdict, c.verdict) << found.error;
  if (c.differing_line) {
    ASSERT_TRUE(found.differing.has_value());
    EXPECT_EQ(found.differing->line, c.differing_line);
  }
}

const std::string kEd = "ssh-ed25519";
const std::string kHost = "[127.0.0.1]:2222";

INSTANTIATE_TEST_SUITE_P(
    Lines, KnownHostsLookupTable,
    ::testing::Values(
        LookupCase{"plain", kh_line("example.org", kEd, 'a') + "\n", "example.org", kh_blob(kEd, 'a'),
                   KnownHostsVerdict::Known},
        LookupCase{"bracketed_port", kh_line(kHost, kEd, 'a') + "\n", kHost, kh_blob(kEd, 'a'),
                   KnownHostsVerdict::Known},
        LookupCase{"other_port_is_another_server", kh_line("127.0.0.1", kEd, 'a') + "\n", kHost, kh_blob(kEd, 'a'),
                   KnownHostsVerdict::Unknown},
        LookupCase{"in_a_list", kh_line("a.org," + kHost + ",b.org", kEd, 'a') + "\n", kHost, kh_blob(kEd, 'a'),
                   KnownHostsVerdict::Known},
        LookupCase{"hashed", kh_line(kh_hashed(kHost, 's'), kEd, 'a') + "\n", kHost, kh_blob(kEd, 'a'),
                   KnownHostsVerdict::Known},
        LookupCase{"hashed_for_another_name", kh_line(kh_hashed("127.0.0.1", 's'), kEd, 'a') + "\n", kHost,
                   kh_blob(kEd, 'a'), KnownHostsVerdict::Unknown},
        LookupCase{"comment", "# " + kh_line(kHost, kEd, 'a') + "\n", kHost, kh_blob(kEd, 'a'),
                   KnownHostsVerdict::Unknown},
        LookupCase{"markers_name_no_host", "@cert-authority " + kh_line(kHost, kEd, 'a') + "\n@revoked " +
                                               kh_line(kHost, kEd, 'b') + "\n",
                   kHost, kh_blob(kEd, 'a'), KnownHostsVerdict::Unknown},
        LookupCase{"no_patterns_no_case_folding", kh_line("*", kEd, 'a') + "\n" + kh_line("EXAMPLE.org", kEd, 'a'),
                   "example.org", kh_blob(kEd, 'a'), KnownHostsVerdict::Unknown},
        LookupCase{"crlf_and_tabs", "  \t\r\n" + kh_line(kHost, kEd, 'a') + " comment text\r\n", kHost,
                   kh_blob(kEd, 'a'), KnownHostsVerdict::Known},
        LookupCase{"same_algorithm_other_key", "\n" + kh_line(kHost, kEd, 'b') + "\n", kHost, kh_blob(kEd, 'a'),
                   KnownHostsVerdict::Changed, 2},
        LookupCase{"later_line_differs", kh_line(kHost, kEd, 'a') + "\n" + kh_line(kHost, kEd, 'b') + "\n", kHost,
                   kh_blob(kEd, 'a'), KnownHostsVerdict::Changed, 2},
        LookupCase{"only_another_algorithm_is_changed", kh_line(kHost, "ssh-rsa", 'r') + "\n", kHost,
                   kh_blob(kEd, 'a'), KnownHostsVerdict::Changed, 1},
        LookupCase{"other_curve_is_another_algorithm", kh_line(kHost, "ecdsa-sha2-nistp384", 'e') + "\n", kHost,
                   kh_blob("ecdsa-sha2-nistp256", 'e'), KnownHostsVerdict::Changed, 1},
        LookupCase{"known_beside_another_algorithm",
                   kh_line(kHost, "ssh-rsa", 'r') + "\n" + kh_line(kHost, kEd, 'a') + "\n", kHost, kh_blob(kEd, 'a'),
                   KnownHostsVerdict::Known},
        LookupCase{"line_without_key", kHost + " ssh-ed25519\n", kHost, kh_blob(kEd, 'a'), KnownHostsVerdict::Unknown},
        LookupCase{"bad_key_for_this_host", kHost + " ssh-ed25519 AAAA!!!!\n" + kh_line(kHost, kEd, 'a'), kHost,
                   kh_blob(kEd, 'a'), KnownHostsVerdict::Failed},
        LookupCase{"bad_key_of_another_host", "other.org ssh-ed25519 AAAA!!!!\n" + kh_line(kHost, kEd, 'a'), kHost,
                   kh_blob(kEd, 'a'), KnownHostsVerdict::Known},
        LookupCase{"not_utf8", "other.org ssh-ed25519 \xff\xfe\n" + kh_line(kHost, kEd, 'a'), kHost,
                   kh_blob(kEd, 'a'), KnownHostsVerdict::Failed}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.label); });

// Servers on two ports of one address need separate entries, so a port other than the SSH default
// becomes part of the name.
TEST(KnownHostsNames, PortTwentyTwoIsTheBareHost) {
  EXPECT_EQ(known_hosts_name("192.0.2.7", 22), "192.0.2.7");
  EXPECT_EQ(known_hosts_name("192.0.2.7", 2222), "[192.0.2.7]:2222");
}

TEST(KnownHostsFile, MissingFileHoldsNothingAndRememberCreatesIt) {
  qmtest::TempDir dir;
  // Neither parent folder exists yet, so remembering the key has to create both as well as the
  // file.
  const fs::path file = dir / "deep" / "er" / "known_hosts";
  // A missing file is an empty list and not an error, which lets a first contact count as an
  // unknown host instead of a failure.
  auto none = known_hosts_entries(file, kHost);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  ASSERT_TRUE(remember_host_key("127.0.0.1", 2222, kh_blob(kEd, 'a'), file).has_value());
  // A new file starts with an empty line, as an append to an empty file writes.
  EXPECT_EQ(qmtest::read_file(file), "\n" + kh_line(kHost, kEd, 'a') + "\n");
  EXPECT_EQ(known_hosts_lookup(file, kHost, kh_blob(kEd, 'a')).verdict, KnownHostsVerdict::Known);
}

TEST(KnownHostsFile, AnEmptiedOrEmptyFileGetsTheEntryAfterAnEmptyLine) {
  qmtest::TempDir dir;
  const fs::path file = dir / "known_hosts";
  // In the second round the file holds just an old key of the same server. Remembering the new key
  // drops that line, so both rounds must end with the same text.
  for (const std::string& before : {std::string(), kh_line(kHost, "ssh-rsa", 'r') + "\n"}) {
    qmtest::write_file(file, before);
    ASSERT_TRUE(remember_host_key("127.0.0.1", 2222, kh_blob(kEd, 'a'), file).has_value());
    EXPECT_EQ(qmtest::read_file(file), "\n" + kh_line(kHost, kEd, 'a') + "\n") << before;
    // and the empty line is passed over when the key is looked up again
    EXPECT_EQ(known_hosts_lookup(file, kHost, kh_blob(kEd, 'a')).verdict, KnownHostsVerdict::Known);
  }
}

// A name the reader would split or misread is never written: it would be
// recorded and then never found again (or break the whole file).
TEST(KnownHostsFile, NamesTheReaderWouldSplitAreRefused) {
  qmtest::TempDir dir;
  const fs::path file = dir / "known_hosts";
  const std::string other = kh_line("other.org", kEd, 'o') + "\n";
  qmtest::write_file(file, other);
  // A comma splits names, white space ends the field, and a leading '#', '@' or "|1|" marks a
  // comment, a marker or a hashed name. Port 22 matters here: with 2222 the name would start with
  // a bracket and these characters would no longer come first.
  for (std::string host : {"a.org,b.org", "a b", "a\tb", "a\nb", "a\rb", "#a", "@revoked", "|1|abc", "", "\xff"}) {
    auto r = remember_host_key(host, 22, kh_blob(kEd, 'a'), file);
    EXPECT_FALSE(r.has_value()) << host;
    EXPECT_EQ(qmtest::read_file(file), other) << host;
  }
  // The explicit length keeps the NUL and the "b"; the literal alone would give the harmless host
  // "a".
  EXPECT_FALSE(remember_host_key(std::string("a\0b", 3), 2222, kh_blob(kEd, 'a'), file).has_value());
  // Colons, brackets and valid UTF-8 beyond ASCII do not confuse the reader, so these hosts are
  // written and found again.
  for (std::string host : {"host.example", "[::1]", "::1", "caf\xc3\xa9.example"}) {
    ASSERT_TRUE(remember_host_key(host, 2222, kh_blob(kEd, 'a'), file).has_value()) << host;
    EXPECT_EQ(known_hosts_lookup(file, known_hosts_name(host, 2222), kh_blob(kEd, 'a')).verdict,
              KnownHostsVerdict::Known)
        << host;
  }
}

TEST(KnownHostsFile, RememberLeavesTheNewKeyAsTheServersOnlyOne) {
  qmtest::TempDir dir;
  const fs::path file = dir / "known_hosts";
  const std::string keep_other = kh_line("other.org", kEd, 'o');
  const std::string comment = "# " + kHost + " kept as written";
  // Same address on another port: its hash must not match kHost, so this name has to survive the
  // rewrite.
  const std::string hashed_other = kh_hashed("[127.0.0.1]:2223", 'x');
  qmtest::write_file(file, kh_line(kHost, "ssh-rsa", 'r') + "\n" + keep_other + "\n" + comment + "\n" +
                               kh_line(kh_hashed(kHost, 'h'), kEd, 'b') + "\n" +
                               kh_line("a.org," + kHost + "," + hashed_other, kEd, 'l') + "\r\n" +
                               kh_line(kh_hashed(kHost, 'g') + ",b.org", "ssh-rsa", 'm'));  // no final line feed
  // Lines whose sole name is this server go, whether plain or hashed. Shared lines lose just the
  // matching name and keep their key and line ending, and the comment stays although it mentions
  // kHost. The last line gains a line feed so that the new entry starts on a line of its own.
  ASSERT_TRUE(remember_host_key("127.0.0.1", 2222, kh_blob(kEd, 'a'), file).has_value());
  // The other names of a shared line keep their old key.
  EXPECT_EQ(qmtest::read_file(file), keep_other + "\n" + comment + "\n" + kh_line("a.org," + hashed_other, kEd, 'l') +
                                         "\r\n" + kh_line("b.org", "ssh-rsa", 'm') + "\n" +
                                         kh_line(kHost, kEd, 'a') + "\n");
  // The rewrite must not leave its temporary file behind.
  EXPECT_FALSE(fs::exists(dir / ".known_hosts.tmp"));
  auto entries = known_hosts_entries(file, kHost);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 1u);
  EXPECT_EQ(known_hosts_lookup(file, kHost, kh_blob(kEd, 'a')).verdict, KnownHostsVerdict::Known);
  // The shared line had the key seeded 'l' for three names, and the two that remain must still be
  // known by it.
  EXPECT_EQ(known_hosts_lookup(file, "a.org", kh_blob(kEd, 'l')).verdict, KnownHostsVerdict::Known);
  EXPECT_EQ(known_hosts_lookup(file, "[127.0.0.1]:2223", kh_blob(kEd, 'l')).verdict, KnownHostsVerdict::Known);
}

// The connection refuses such keys before it would remember them; the
// file's own writer refuses them too.
TEST(KnownHostsFile, RememberRefusesAKeyWhoseTypeCannotBeRead) {
  qmtest::TempDir dir;
  const fs::path file = dir / "known_hosts";
  const std::string before = kh_line("other.org", kEd, 'o') + "\n";
  qmtest::write_file(file, before);
  // A length field of zero: the blob is well formed so far but names no algorithm.
  const std::string no_name("\0\0\0\0", 4);
  // Cut after the 4 length bytes and the 11 characters of the name, so no key material follows.
  const std::string only_name = kh_blob(kEd, 'a').substr(0, 4 + kEd.size());
  // The remaining blobs have a name with a space, one of 65 characters and one with a control
  // character. A space would also split the written line in the wrong place.
  for (const std::string& blob : {std::string(), no_name, only_name, kh_blob("ssh ed25519", 'a'),
                                  kh_blob(std::string(65, 'k'), 'a'), kh_blob("ssh-\x7f", 'a')}) {
    auto r = remember_host_key("127.0.0.1", 2222, blob, file);
    ASSERT_FALSE(r.has_value()) << "remembered a key of unreadable type, " << blob.size() << " bytes";
    EXPECT_EQ(r.error(), "server key cannot be read");
  }
  // The refusals must happen before anything is written, so the other host's line is intact.
  EXPECT_EQ(qmtest::read_file(file), before);
  EXPECT_FALSE(fs::exists(dir / ".known_hosts.tmp"));
}

TEST(KnownHostsFile, ConcurrentRemembersKeepEveryLine) {
  qmtest::TempDir dir;
  const fs::path file = dir / "known_hosts";
  std::vector<std::thread> threads;
  // Four threads add 15 names each, h0-0 to h3-14. If two calls read the same old text and each
  // wrote back its own version, one of the new lines would be lost. The loop variable t is
  // captured by value because it changes while the threads run.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&file, t] {
      for (int i = 0; i < 15; ++i)
        (void)remember_host_key("h" + std::to_string(t) + "-" + std::to_string(i), 22, kh_blob(kEd, 'a'), file);
    });
  // All writers must be done before the lookups, and a std::thread destroyed while still joinable
  // ends the program.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 15; ++i)
      EXPECT_EQ(known_hosts_lookup(file, "h" + std::to_string(t) + "-" + std::to_string(i), kh_blob(kEd, 'a')).verdict,
                KnownHostsVerdict::Known);
}

// ---- the decision ------------------------------------------------------------

struct PromptLog {
  std::vector<HostKeyPrompt> asked;
  // This is what the prompt returns, and true means the key is refused. It is read at each call,
  // so a test can change the answer between two checks.
  bool refuse = false;
  // The lambda holds a pointer to this log, so the log must outlive the handler and must not be
  // moved or copied in its place.
  HostKeyCallback callback() {
    return std::make_shared<std::function<bool(const HostKeyPrompt&)>>([this](const HostKeyPrompt& p) {
      asked.push_back(p);
      return refuse;
    });
  }
};

TEST(HostKeyDecision, RecordedKeyPassesWithoutAQuestion) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "kh", kh_line(kHost, kEd, 'a') + "\n");
  PromptLog log;
  SshHandler handler{"127.0.0.1", 2222, dir / "kh", log.callback()};
  EXPECT_TRUE(handler.check_server_key(kh_blob(kEd, 'a')));
  EXPECT_TRUE(log.asked.empty());
}

TEST(HostKeyDecision, NewKeyWithoutPromptIsRefusedAndNothingWritten) {
  qmtest::TempDir dir;
  // With no callback there is nobody to ask, so an unknown key counts as refused.
  SshHandler handler{"127.0.0.1", 2222, dir / "kh", nullptr};
  EXPECT_FALSE(handler.check_server_key(kh_blob(kEd, 'a')));
  EXPECT_FALSE(fs::exists(dir / "kh"));
}

TEST(HostKeyDecision, AcceptedNewKeyIsRememberedRefusedOneIsNot) {
  qmtest::TempDir dir;
  PromptLog log;
  log.refuse = true;
  SshHandler handler{"127.0.0.1", 2222, dir / "kh", log.callback()};
  EXPECT_FALSE(handler.check_server_key(kh_blob(kEd, 'a')));
  EXPECT_FALSE(fs::exists(dir / "kh"));
  log.refuse = false;
  // The refusal before left no record, so the same key is asked about a second time and is now
  // written.
  EXPECT_TRUE(handler.check_server_key(kh_blob(kEd, 'a')));
  ASSERT_EQ(log.asked.size(), 2u);
  // get_if gives null when the prompt holds another kind of question, and the assertion below
  // stops the test before the pointer is used.
  auto* asked = std::get_if<host_key::NewKey>(&log.asked[1]);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->key_type, kEd);
  EXPECT_EQ(asked->fingerprint, key_fingerprint(kh_blob(kEd, 'a')));
  EXPECT_EQ(asked->fingerprint.size(), 50u);
  // This third check is answered from the file, so the log stays at two questions.
  EXPECT_TRUE(handler.check_server_key(kh_blob(kEd, 'a')));
  EXPECT_EQ(log.asked.size(), 2u);
}

TEST(HostKeyDecision, ChangedKeyNamesBothFingerprints) {
  qmtest::TempDir dir;
  // The file knows the server by an ssh-rsa key alone, so an ssh-ed25519 key counts as changed and
  // not as new.
  const std::string old_file = kh_line(kHost, "ssh-rsa", 'r') + "\n";
  qmtest::write_file(dir / "kh", old_file);
  PromptLog log;
  log.refuse = true;
  SshHandler handler{"127.0.0.1", 2222, dir / "kh", log.callback()};
  EXPECT_FALSE(handler.check_server_key(kh_blob(kEd, 'a')));
  ASSERT_EQ(log.asked.size(), 1u);
  auto* changed = std::get_if<host_key::ChangedKey>(&log.asked[0]);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->known_fingerprint, key_fingerprint(kh_blob("ssh-rsa", 'r')));
  EXPECT_EQ(changed->received_fingerprint, key_fingerprint(kh_blob(kEd, 'a')));
  // A refused change must leave the old key on record, or the next connection would no longer
  // notice the difference.
  EXPECT_EQ(qmtest::read_file(dir / "kh"), old_file);
}

TEST(HostKeyDecision, UnreadableFileRefusesWithoutAsking) {
  qmtest::TempDir dir;
  // The bad key stands on this server's own line, so the lookup fails; on another host's line it
  // would be passed over.
  qmtest::write_file(dir / "kh", kHost + " ssh-ed25519 not-base64!\n");
  PromptLog log;
  // The log would accept if asked, since refuse is still false, so the refusal below can come only
  // from the failed lookup.
  SshHandler handler{"127.0.0.1", 2222, dir / "kh", log.callback()};
  EXPECT_FALSE(handler.check_server_key(kh_blob(kEd, 'a')));
  EXPECT_TRUE(log.asked.empty());
}

TEST(SshKeyText, Base64RoundTripsAndRefusesStrangers) {
  // Lengths 0 to 6 cover endings with two, one and no padding characters.
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) EXPECT_EQ(base64_decode(base64_encode(s)), s);
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("fo", false), "Zm8");
  EXPECT_FALSE(base64_decode("Zm8*").has_value());
  // One base64 character carries 6 bits, too few for a byte.
  EXPECT_FALSE(base64_decode("Z").has_value());
}

}  // namespace
}  // namespace quillmoor

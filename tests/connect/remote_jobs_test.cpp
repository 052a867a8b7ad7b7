// The remote jobs against real servers of each protocol: what they plan,
// move and report, the .sha256 check of downloads, pausing and cancelling,
// and connection failures.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include <openssl/sha.h>

#include "app_language.h"
#include "connect/remote_connect.h"
#include "connect/remote_jobs.h"
#include "job_servers.h"
#include "remote_servers.h"
#include "ssh_servers.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace progress = quillops::progress;
using qmtest::JobMessages;
using qmtest::messages_of;
using qmtest::read_file;
using qmtest::write_file;

// Gives 64 lowercase hex digits, the form in which the tests expect the local .sha256 files to be
// written.
std::string jobs_sha256_hex(std::string_view bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    // High half first, then low half: the byte 0xAF becomes "af", and 0x05 keeps its zero as "05".
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// Compares only the start of each line, so "PUT " further along in a logged line does not count as
// an upload request.
bool has_line_starting(const std::string& text, std::string_view start) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(start)) return true;
  return false;
}

// Every entry below `root` as "rel" (folders with a trailing "/").
std::map<std::string, std::string> jobs_tree(const fs::path& root) {
  // The map sorts by path, so two trees compare equal whatever order the file system lists them
  // in. Folders have an empty text as their value, which lets empty folders take part in the
  // comparison too.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    if (e.is_directory()) out[rel + "/"] = "";
    else out[rel] = read_file(e.path());
  }
  return out;
}

// A port nothing listens on: bound once, then released.
uint16_t jobs_closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 from the initialiser, which asks the system to choose a free one; getsockname
  // then tells which it was. If either call fails the result is 0, and the caller checks for that.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// Runs each test against five servers, every time with a new server and an empty local folder.
// Tests build server paths with at(), because some servers show the served folder as "/" and
// others under its real path.
class RemoteJobsTest : public ::testing::TestWithParam<qmtest::JobPeer> {
 protected:
  void SetUp() override {
    auto missing = qmtest::job_server_missing(GetParam());
    // When vsftpd is reported missing and the tests do not run as root, its tests are skipped with
    // the reason. Any other missing server, or vsftpd as root, goes through QM_REQUIRE_PEER.
    if (missing && GetParam() == qmtest::JobPeer::Vsftpd && ::geteuid() != 0) GTEST_SKIP() << *missing;
    QM_REQUIRE_PEER(!missing, missing.value_or(""));
    auto started = qmtest::start_job_server(GetParam(), server);
    ASSERT_TRUE(started.has_value()) << started.error();
  }
  const fs::path& served() const { return server.root.path(); }
  RemoteProtocol protocol() const { return qmtest::protocol_of(GetParam()); }
  // The server path of a path below what the server serves.
  std::string at(std::string_view path) const { return server.path_prefix + std::string(path); }
  // Blocks until the job has ended, so it suits only tests that neither answer questions nor send
  // controls. The others start the job themselves and keep its handle.
  JobMessages download(std::vector<DownloadSource> sources, bool verify) {
    auto handle = start_remote_download(server.connection, std::move(sources), local.path(), verify, server.options);
    return qmtest::job_messages_until_end(handle);
  }

  qmtest::EnglishTexts english;
  qmtest::JobServer server;
  qmtest::TempDir local;
};

TEST_P(RemoteJobsTest, DownloadPlansTheWholeTreeThenFetchesFileByFile) {
  fs::create_directories(served() / "dir/sub");
  fs::create_directories(served() / "dir/empty");
  // The length 7 takes in a, CR, LF, b, NUL, c and the literal's closing NUL. A transfer that
  // rewrites line ends or stops at a NUL would change these bytes.
  write_file(served() / "top.bin", std::string("a\r\nb\0c", 7));
  write_file(served() / "dir/one.txt", "one");
  write_file(served() / "dir/sub/deep.txt", "deeper");
  JobMessages messages = download({{at("/top.bin"), "top.bin", 7, false}, {at("/dir"), "dir", 0, true}}, false);
  ASSERT_GE(messages.size(), 2u);
  // Started must come first with the totals of the whole tree, so folders are walked before the
  // first file is fetched. Here that is 3 files and 7 + 3 + 6 = 16 bytes; folders, empty or not,
  // are not counted.
  auto* started = std::get_if<progress::Started>(&messages.front());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->files_total, 3u);
  EXPECT_EQ(started->bytes_total, 7u + 3u + 6u);
  auto* finished = std::get_if<progress::Finished>(&messages.back());
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->done, 3u);
  EXPECT_EQ(finished->errors, 0u);
  // One Progress per file once it is done, counting it.
  std::vector<progress::Progress> done;
  // Keeps the first report for each value of files_done, so counts of 1, 2, 2, 3 would leave 1, 2,
  // 3.
  for (const auto& p : messages_of<progress::Progress>(messages))
    if (done.empty() || p.files_done != done.back().files_done) done.push_back(p);
  ASSERT_EQ(done.size(), 3u);
  // The first file done is the first one selected, so the order of the selection is kept.
  EXPECT_EQ(done.front().label, local.path() / "top.bin");
  EXPECT_EQ(done.back().files_done, 3u);
  EXPECT_EQ(done.back().bytes_done, 16u);
  const std::map<std::string, std::string> want{{"top.bin", std::string("a\r\nb\0c", 7)}, {"dir/", ""},
                                                {"dir/one.txt", "one"}, {"dir/sub/", ""},
                                                {"dir/sub/deep.txt", "deeper"}, {"dir/empty/", ""}};
  EXPECT_EQ(jobs_tree(local.path()), want);
}

// A folder's hidden names come along, on every server (vsftpd lists them
// only when asked with "LIST -a"), and its removal takes them too.
TEST_P(RemoteJobsTest, HiddenNamesOfAFolderAreDownloadedAndRemoved) {
  fs::create_directories(served() / "dots/.config");
  write_file(served() / "dots/.profile", "p");
  write_file(served() / "dots/.config/rc", "rc");
  write_file(served() / "dots/seen", "s");
  JobMessages messages = download({{at("/dots"), "dots", 0, true}}, false);
  // Turns each item error into a failure with its path and text, which tells more than a wrong
  // count would.
  for (const auto& e : messages_of<progress::ItemError>(messages)) ADD_FAILURE() << e.path << ": " << e.message;
  EXPECT_EQ(jobs_tree(local.path()), (std::map<std::string, std::string>{{"dots/", ""},
                                                                       {"dots/.config/", ""},
                                                                       {"dots/.config/rc", "rc"},
                                                                       {"dots/.profile", "p"},
                                                                       {"dots/seen", "s"}}));
  // The true beside the path marks a folder. FTP and SFTP servers normally remove only an empty
  // folder, so a hidden name that the listing left out would keep dots in place.
  auto handle = start_remote_delete(server.connection, {{at("/dots"), true}}, server.options);
  JobMessages deleted = qmtest::job_messages_until_end(handle);
  for (const auto& e : messages_of<progress::ItemError>(deleted)) ADD_FAILURE() << e.path << ": " << e.message;
  EXPECT_FALSE(fs::exists(served() / "dots"));
}

// F5 on a link to a folder takes what the folder holds; a link to a folder
// below it is not entered (one back to an ancestor would never end) and
// says so; Delete on the link removes the link, never the folder's files.
TEST_P(RemoteJobsTest, ALinkToAFolderDownloadsItsFolderAndDeletesAsALink) {
  if (protocol() != RemoteProtocol::Ftp) GTEST_SKIP() << "rclone serves no links";
  fs::create_directories(served() / "usr/bin");
  write_file(served() / "usr/bin/tool", "tool");
  // X11 points at the folder it lies in, so entering it would lead to X11/X11/X11 and so on. The
  // second link, bin, is the one the job is given.
  fs::create_directory_symlink(".", served() / "usr/bin/X11");
  fs::create_directory_symlink("usr/bin", served() / "bin");
  JobMessages messages = download({{at("/bin"), "bin", 0, true}}, true);
  auto errors = messages_of<progress::ItemError>(messages);
  ASSERT_EQ(errors.size(), 1u);
  // The error names the inner link by the way the job reached it, through /bin, not by its place
  // under usr/bin.
  EXPECT_EQ(errors[0].path, fs::path(remote_display_url(server.connection) + at("/bin/X11")));  // on the server
  EXPECT_TRUE(errors[0].message.starts_with("Not downloaded: a link to a folder")) << errors[0].message;
  // The check is on and the server has no tool.sha256, so the one expected here is computed from
  // the downloaded file. X11 must not appear at all.
  EXPECT_EQ(jobs_tree(local.path()),
            (std::map<std::string, std::string>{
                {"bin/", ""}, {"bin/tool", "tool"}, {"bin/tool.sha256", jobs_sha256_hex("tool") + "  tool\n"}}));
  auto handle = start_remote_delete(server.connection, {{at("/bin"), true}}, server.options);
  JobMessages deleted = qmtest::job_messages_until_end(handle);
  for (const auto& e : messages_of<progress::ItemError>(deleted)) ADD_FAILURE() << e.path << ": " << e.message;
  // is_symlink looks at the link itself. fs::exists would also be false for a link that is still
  // there but has lost its target.
  EXPECT_FALSE(fs::is_symlink(served() / "bin"));
  EXPECT_EQ(read_file(served() / "usr/bin/tool"), "tool");
}

TEST_P(RemoteJobsTest, UploadSendsFoldersAndFilesIntoTheServerFolder) {
  qmtest::TempDir src;
  fs::create_directories(src / "pack/inner");
  fs::create_directories(src / "pack/hollow");
  write_file(src / "pack/b.txt", "bee");
  write_file(src / "pack/inner/a.txt", "ay");
  write_file(src / "solo.txt", "solo");
  fs::create_directories(served() / "in");
  // The path "/" has no file name to create on the server. It must add nothing to the plan and
  // cause no error, which is why the totals below cover just the three files of 3, 2 and 4 bytes.
  auto handle = start_remote_upload(server.connection, {src / "pack", src / "solo.txt", fs::path("/")}, at("/in"),
                                    server.options);
  EXPECT_EQ(handle.title, "Upload in progress");
  JobMessages messages = qmtest::job_messages_until_end(handle);
  auto started = messages_of<progress::Started>(messages);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].files_total, 3u);
  EXPECT_EQ(started[0].bytes_total, 3u + 2u + 4u);
  for (const auto& e : messages_of<progress::ItemError>(messages)) ADD_FAILURE() << e.path << ": " << e.message;
  auto* finished = std::get_if<progress::Finished>(&messages.back());
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->done, 3u);
  // The empty folder hollow is expected as well, so folders are created for their own sake and not
  // only when a file needs them.
  const std::map<std::string, std::string> want{{"in/", ""},          {"in/pack/", ""},
                                                {"in/pack/b.txt", "bee"}, {"in/pack/hollow/", ""},
                                                {"in/pack/inner/", ""},   {"in/pack/inner/a.txt", "ay"},
                                                {"in/solo.txt", "solo"}};
  EXPECT_EQ(jobs_tree(served()), want);
}

TEST_P(RemoteJobsTest, DeleteRemovesFilesAndFoldersAndReportsWhatFails) {
  fs::create_directories(served() / "gone/sub");
  write_file(served() / "gone/sub/x.txt", "x");
  write_file(served() / "file.txt", "f");
  write_file(served() / "kept.txt", "k");
  // The missing file stands in the middle, so the removal of /gone after it shows that one failure
  // does not stop the job.
  auto handle = start_remote_delete(
      server.connection, {{at("/file.txt"), false}, {at("/missing.txt"), false}, {at("/gone"), true}}, server.options);
  EXPECT_EQ(handle.title, "Remote deletion");
  JobMessages messages = qmtest::job_messages_until_end(handle);
  ASSERT_GE(messages.size(), 2u);
  auto* started = std::get_if<progress::Started>(&messages.front());
  ASSERT_TRUE(started);
  // A deletion counts the selected entries, not what lies beneath them: /gone is one, although it
  // holds a folder and a file.
  EXPECT_EQ(started->files_total, 3u);
  auto progress_messages = messages_of<progress::Progress>(messages);
  // Only removed entries send a Progress; the failed one sends an ItemError instead. Together they
  // make up the three that were planned.
  ASSERT_EQ(progress_messages.size(), 2u);
  // Deletion reports use the plain server path, without the remote_display_url prefix that the
  // download and upload errors carry.
  EXPECT_EQ(progress_messages[0].label, fs::path(at("/file.txt")));
  EXPECT_EQ(progress_messages[1].label, fs::path(at("/gone")));
  EXPECT_EQ(progress_messages[1].files_done, 2u);
  auto errors = messages_of<progress::ItemError>(messages);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].path, fs::path(at("/missing.txt")));
  EXPECT_FALSE(errors[0].message.empty());
  auto* finished = std::get_if<progress::Finished>(&messages.back());
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->done, 2u);
  EXPECT_EQ(finished->errors, 1u);
  EXPECT_EQ(jobs_tree(served()), (std::map<std::string, std::string>{{"kept.txt", "k"}}));
}

// A verified download of files whose published .sha256 is right, wrong,
// several digests long, unreadable as a digest, or missing.
TEST_P(RemoteJobsTest, VerifiedDownloadChecksEachFileAgainstItsPublishedSha256) {
  // The name of a case is also the content of its file, so its correct digest is
  // jobs_sha256_hex(name) and its size is the length of the name.
  struct Case {
    const char* name;
    std::string published;  // empty: none on the server
    const char* error;      // start of the item error, or ""
    // True when the local .sha256 must be the server's text unchanged, false when it must be
    // computed from the downloaded bytes.
    bool sidecar_is_published;
  };
  const std::string right = jobs_sha256_hex("right"), wrong = jobs_sha256_hex("not it");
  // In "several" one matching digest is enough: neither the short "abc" before it nor the wrong
  // digest on the next line makes the check fail.
  const Case cases[] = {
      {"right", right + "  right\n", "", true},
      {"wrong", wrong + "  wrong\n", "Verification failed: the SHA-256 checksum of the downloaded file", true},
      {"several", "# list\nabc *" + jobs_sha256_hex("several") + " several\n" + wrong + "\n", "", true},
      // Nothing to check against: done, no error, a local .sha256 written.
      {"nodigest", "not a digest at all\n", "", false},
      {"none", "", "", false},
  };
  std::vector<DownloadSource> sources;
  for (const Case& c : cases) {
    write_file(served() / c.name, c.name);
    // "nodigest" puts a text on the server that holds no digest, while "none" puts no .sha256
    // there at all; both must end the same way.
    if (!c.published.empty()) write_file(served() / (std::string(c.name) + ".sha256"), c.published);
    sources.push_back({at("/") + c.name, c.name, std::string_view(c.name).size(), false});
  }
  // An older local sidecar of a file the server publishes none for is replaced.
  write_file(local / "none.sha256", "stale");
  JobMessages messages = download(sources, true);
  auto errors = messages_of<progress::ItemError>(messages);
  auto* finished = std::get_if<progress::Finished>(&messages.back());
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->done, std::size(cases)) << "a file that fails its check still counts as done";
  EXPECT_EQ(finished->errors, 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = local / c.name, sidecar = local / (std::string(c.name) + ".sha256");
    EXPECT_EQ(read_file(file), c.name);
    // A failed check is reported on the local file, because the transfer itself succeeded. That is
    // how an error is matched to its case here.
    auto error = std::find_if(errors.begin(), errors.end(), [&](const auto& e) { return e.path == file; });
    // Tests the first character of the text, so an empty string means that no error is expected.
    if (*c.error) {
      ASSERT_NE(error, errors.end());
      EXPECT_TRUE(error->message.starts_with(c.error)) << error->message;
    } else {
      EXPECT_EQ(error, errors.end()) << error->message;
    }
    // Even the "wrong" sidecar is kept as published. A computed one consists of the digest, two
    // spaces, the name and a line end.
    EXPECT_EQ(read_file(sidecar), c.sidecar_is_published ? c.published : jobs_sha256_hex(c.name) + "  " + c.name + "\n");
  }
  // Nothing of the fetches is left behind.
  for (const auto& e : fs::directory_iterator(local.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

// Ten files and no .sha256 on the server: ten files done, no error.
TEST_P(RemoteJobsTest, VerifiedDownloadOfFilesWithoutPublishedSha256IsDoneWithoutErrors) {
  fs::create_directories(served() / "ten");
  for (int i = 0; i < 10; ++i) write_file(served() / "ten" / ("f" + std::to_string(i)), std::to_string(i));
  JobMessages messages = download({{at("/ten"), "ten", 0, true}}, true);
  for (const auto& e : messages_of<progress::ItemError>(messages)) ADD_FAILURE() << e.path << ": " << e.message;
  auto* finished = std::get_if<progress::Finished>(&messages.back());
  ASSERT_TRUE(finished);
  // The ten .sha256 files written locally are not counted: they were made by the check, not
  // selected or listed on the server.
  EXPECT_EQ(finished->done, 10u);
  EXPECT_EQ(finished->errors, 0u);
  for (int i = 0; i < 10; ++i) {
    const std::string name = "f" + std::to_string(i);
    EXPECT_EQ(read_file(local / "ten" / (name + ".sha256")), jobs_sha256_hex(std::to_string(i)) + "  " + name + "\n");
  }
}

// A folder holding files with their published .sha256 beside them, the
// sidecar before or after its file: each sidecar is its file's checksum,
// moved once as it is, never asked about as a taken name (the check put it
// there) and never checked against a .sha256 of its own.
TEST_P(RemoteJobsTest, VerifiedDownloadTakesPublishedSidecarsAsTheChecksumsOfTheirFiles) {
  fs::create_directories(served() / "pair");
  const std::string x_sum = jobs_sha256_hex("x") + "  x\n", w_sum = jobs_sha256_hex("w") + "  w\n";
  write_file(served() / "pair/x", "x");
  write_file(served() / "pair/x.sha256", x_sum);
  write_file(served() / "pair/w", "w");
  write_file(served() / "pair/w.sha256", w_sum);
  // There is no file named lone beside it, so this one has to arrive like an ordinary file.
  write_file(served() / "pair/lone.sha256", "not beside anything\n");
  // The folder as the server lists it, and the pairs in both orders.
  const std::vector<std::vector<DownloadSource>> selections = {
      {{at("/pair"), "pair", 0, true}},
      {{at("/pair/x"), "x", 1, false}, {at("/pair/x.sha256"), "x.sha256", x_sum.size(), false},
       {at("/pair/w.sha256"), "w.sha256", w_sum.size(), false}, {at("/pair/w"), "w", 1, false}},
  };
  for (size_t i = 0; i < selections.size(); ++i) {
    SCOPED_TRACE(i);
    // Emptied before each round: the second compares the whole of local and would otherwise find
    // the pair folder of the first.
    for (const auto& e : fs::directory_iterator(local.path())) fs::remove_all(e.path());
    auto handle = start_remote_download(server.connection, selections[i], local.path(), true, server.options);
    JobMessages messages = qmtest::job_messages_until_end(handle, [&](const quillops::OpProgress& m) {
      if (auto* q = std::get_if<progress::Conflict>(&m)) {
        // The question is already a failure. Skip is sent all the same, so the job does not wait
        // for an answer and the test can reach its end.
        ADD_FAILURE() << "asked about " << q->path;
        handle.control.send(quillops::control::Conflict{quillops::conflict::Skip{}});
      }
    });
    for (const auto& e : messages_of<progress::ItemError>(messages)) ADD_FAILURE() << e.path << ": " << e.message;
    auto* finished = std::get_if<progress::Finished>(&messages.back());
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->errors, 0u);
    // From here to the end of the loop body, at is the folder to compare and hides the member
    // function at(). A selected folder arrives under its own name, selected files directly in
    // local.
    const fs::path at = i == 0 ? local / "pair" : local.path();
    std::map<std::string, std::string> want{{"x", "x"}, {"x.sha256", x_sum}, {"w", "w"}, {"w.sha256", w_sum}};
    if (i == 0) want["lone.sha256"] = "not beside anything\n";
    // Sidecars that belong to the selection count as files done: five with lone.sha256 in the
    // folder round, four in the other.
    EXPECT_EQ(finished->done, want.size());
    EXPECT_EQ(jobs_tree(at), want);
  }
}

TEST_P(RemoteJobsTest, EmptySelectionAndEmptyFolderStartAndFinishWithNothing) {
  JobMessages downloaded = download({}, true);
  // Exactly two messages, so nothing is reported in between. std::get throws on another type,
  // which fails the test as well.
  ASSERT_EQ(downloaded.size(), 2u);
  EXPECT_EQ(std::get<progress::Started>(downloaded[0]).files_total, 0u);
  EXPECT_EQ(std::get<progress::Finished>(downloaded[1]).done, 0u);
  qmtest::TempDir src;
  fs::create_directories(src / "hollow");
  auto handle = start_remote_upload(server.connection, {src / "hollow"}, at("/"), server.options);
  JobMessages uploaded = qmtest::job_messages_until_end(handle);
  ASSERT_EQ(uploaded.size(), 2u);
  EXPECT_EQ(std::get<progress::Started>(uploaded[0]).files_total, 0u);
  EXPECT_EQ(std::get<progress::Finished>(uploaded[1]).errors, 0u);
  // The empty folder adds nothing to the totals but must still be created on the server.
  EXPECT_TRUE(fs::is_directory(served() / "hollow"));
}

TEST_P(RemoteJobsTest, NamesThatAreNotOnePlainComponentAreNeverDownloaded) {
  fs::create_directories(served() / "dir");
  write_file(served() / "dir/ok.txt", "ok");
  // Both names are valid on Linux, where the test writes them, yet the job must leave out names
  // with a backslash or a colon.
  write_file(served() / "dir/back\\slash.txt", "b");
  write_file(served() / "dir/c:colon.txt", "c");
  // The last two sources point at a file that exists, but ask for the local names ".." and "a/b".
  // The first would lead out of the destination, the second into a folder nobody selected.
  JobMessages messages =
      download({{at("/dir"), "dir", 0, true}, {at("/dir/ok.txt"), "..", 2, false}, {at("/dir/ok.txt"), "a/b", 2, false}}, false);
  auto* started = std::get_if<progress::Started>(&messages.front());
  ASSERT_TRUE(started);
  // Only ok.txt is in the total, so the other names are dropped while planning and not while
  // fetching.
  EXPECT_EQ(started->files_total, 1u);
  EXPECT_EQ(jobs_tree(local.path()), (std::map<std::string, std::string>{{"dir/", ""}, {"dir/ok.txt", "ok"}}));
  EXPECT_FALSE(fs::exists(local.path().parent_path() / "ok.txt"));
}

// Linux allows a tab, a line feed or any other control character in a name,
// and nothing of it can leave the destination: such a server name arrives
// under its own bytes, folders and what they hold included.
TEST_P(RemoteJobsTest, NamesWithControlCharactersArriveUnderTheirOwnBytes) {
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
  // and the b and e of "bell" are such digits.
  std::vector<std::string> names = {"tab\there.txt", "ctl\x01" "bell\x07.txt", "esc\x1b[2J"};
  // An FTP listing is one line per name: a line feed cannot come through it.
  if (protocol() != RemoteProtocol::Ftp) names.push_back("line\nfeed.txt");
  fs::create_directories(served() / "dir");
  write_file(served() / "dir/ok.txt", "ok");
  std::map<std::string, std::string> expected{{"dir/", ""}, {"dir/ok.txt", "ok"}};
  for (const std::string& name : names) {
    // This name is used for a folder with a file inside, so that a control character in the middle
    // of a path is tried too. The other names become files that hold their own name.
    if (name.starts_with("esc")) {
      fs::create_directories(served() / "dir" / name);
      write_file(served() / "dir" / name / "inner.txt", "i");
      expected["dir/" + name + "/"] = "";
      expected["dir/" + name + "/inner.txt"] = "i";
    } else {
      write_file(served() / "dir" / name, name);
      expected["dir/" + name] = name;
    }
  }
  write_file(served() / "top\t.txt", "t");
  expected["top\t.txt"] = "t";
  // What this server lists under the name it was given; rclone may show it
  // re-encoded, and the download then keeps that name.
  auto listed = connect_remote(server.connection, server.options);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  auto rows = (*listed)->list(at("/dir"));
  ASSERT_TRUE(rows.has_value()) << rows.error();
  for (const std::string& name : names) {
    // Names are compared byte for byte. If one is missing from the listing, the test is skipped
    // before any download, because the expected tree would not apply to that server.
    const bool kept = std::any_of(rows->begin(), rows->end(), [&](const RemoteEntry& e) { return e.name == name; });
    if (!kept) GTEST_SKIP() << "this server does not list the name as it is: " << name;
  }
  JobMessages messages = download({{at("/dir"), "dir", 0, true}, {at("/top\t.txt"), "top\t.txt", 1, false}}, false);
  const auto errors = messages_of<progress::ItemError>(messages);
  auto* finished = std::get_if<progress::Finished>(&messages.back());
  ASSERT_TRUE(finished);
  if (protocol() == RemoteProtocol::Ftp) {
    // libcurl takes no control character into an FTP path: each such item
    // says so, and the rest arrives.
    EXPECT_EQ(errors.size(), names.size() + 1);
    // For FTP that is the three names plus top\t.txt, four errors in all. The folder counts once:
    // as it cannot be listed, its inner.txt is never planned.
    EXPECT_EQ(finished->errors, names.size() + 1);
    for (const auto& e : errors)
      EXPECT_TRUE(e.message.starts_with("Over FTP a name with a control character (such as a tab) cannot be "
                                        "transferred or listed: "))
          << e.message;
    EXPECT_EQ(jobs_tree(local.path()), (std::map<std::string, std::string>{{"dir/", ""}, {"dir/ok.txt", "ok"}}));
    // Ends the FTP case here, since the checks below expect every name to arrive.
    return;
  }
  for (const auto& e : errors) ADD_FAILURE() << e.path << ": " << e.message;
  EXPECT_EQ(finished->errors, 0u);
  EXPECT_EQ(jobs_tree(local.path()), expected);
}

// OpenSSH's SFTP server lists every name as it is on disk (rclone re-encodes
// control characters): a tab and a line feed come through whole.
TEST(RemoteJobControlNames, OpenSshServesThemAndTheyArriveUnderTheirOwnBytes) {
  QM_REQUIRE_SSHD();
  QM_REQUIRE_PEER(qmtest::find_program(qmtest::kSshKeygen).has_value(), qmtest::kSshKeygen);
  qmtest::EnglishTexts english;
  qmtest::TempDir home(qmtest::TempDir::OutsideCheckout{}), scratch, local;
  auto login = qmtest::SshLogin::create(home.path());
  ASSERT_TRUE(login.has_value()) << login.error();
  const fs::path key = scratch / "host_key";
  ASSERT_TRUE(qmtest::make_host_key(key).has_value());
  auto sshd = qmtest::start_sshd(scratch.path(), key, (*login)->user());
  ASSERT_TRUE(sshd.has_value()) << sshd.error();
  std::string pub = read_file(fs::path(key).concat(".pub"));
  // Keeps the first two fields of the public key line, its type and the key, without the comment
  // and the line end.
  pub = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
  ConnectOptions options;
  options.sftp.known_hosts_file = scratch / "known_hosts";
  write_file(scratch / "known_hosts", "[127.0.0.1]:" + std::to_string(sshd->port()) + " " + pub + "\n");
  RemoteConnection connection = qmtest::local_connection(RemoteProtocol::Sftp, sshd->port(), (*login)->password());
  // Replaces the user that local_connection filled in with the login made for this test.
  connection.username = (*login)->user();

  const fs::path served = home.path() / "dir";
  fs::create_directories(served / "line\nfolder");
  write_file(served / "line\nfolder" / "in\tside.txt", "i");
  write_file(served / "tab\there.txt", "t");
  write_file(served / "ctl\x01\x1b.txt", "c");
  fs::permissions(home.path(), fs::perms::all);
  // The login must be able to read what the test wrote. This runs after the last file is written,
  // since it changes only entries that already exist.
  for (const auto& e : fs::recursive_directory_iterator(home.path())) fs::permissions(e.path(), fs::perms::all);
  // The check is off, so no .sha256 files appear in the expected tree.
  auto handle = start_remote_download(connection, {{served.string(), "dir", 0, true}}, local.path(), false, options);
  JobMessages messages = qmtest::job_messages_until_end(handle);
  for (const auto& e : messages_of<progress::ItemError>(messages)) ADD_FAILURE() << e.path << ": " << e.message;
  auto* finished = std::get_if<progress::Finished>(&messages.back());
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->errors, 0u);
  EXPECT_EQ(jobs_tree(local.path()), (std::map<std::string, std::string>{{"dir/", ""},
                                                                         {"dir/ctl\x01\x1b.txt", "c"},
                                                                         {"dir/line\nfolder/", ""},
                                                                         {"dir/line\nfolder/in\tside.txt", "i"},
                                                                         {"dir/tab\there.txt", "t"}}));
}

// Paused from the start, then cancelled: the job ends with Cancelled, no
// Finished follows, and nothing was touched. The server is held while the
// job starts, so the job is still connecting when the pause is sent: a job
// that got ahead of the test would have done its work already.
TEST_P(RemoteJobsTest, CancelWhilePausedEndsEachJobWithNothingDone) {
  write_file(served() / "a.txt", "a");
  write_file(served() / "b.txt", "b");
  qmtest::TempDir src;
  write_file(src / "up.txt", "up");
  // start is a function and not a started handle, so that each job begins inside the loop, after
  // the server is held.
  struct Kind {
    const char* name;
    std::function<quillops::OperationHandle()> start;
  };
  const Kind kinds[] = {
      {"delete", [&] { return start_remote_delete(server.connection, {{at("/a.txt"), false}}, server.options); }},
      {"download",
       [&] { return start_remote_download(server.connection, {{at("/b.txt"), "b.txt", 1, false}}, local.path(), false,
                                          server.options); }},
      {"upload", [&] { return start_remote_upload(server.connection, {src / "up.txt"}, at("/"), server.options); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    server.process->hold(true);
    quillops::OperationHandle handle = kind.start();
    // The result is kept and asserted only after the server is released, so a failed assertion
    // cannot leave the test while the server is still held.
    const bool paused = handle.control.send(quillops::control::Pause{});
    server.process->hold(false);
    ASSERT_TRUE(paused);
    auto first = handle.progress.recv_timeout(std::chrono::seconds(60));
    // Started still arrives although the job is paused: the pause holds it before its first item,
    // not before its plan.
    ASSERT_TRUE(first.value && std::holds_alternative<progress::Started>(*first.value));
    ASSERT_TRUE(handle.control.send(quillops::control::Cancel{}));
    JobMessages rest = qmtest::job_messages_until_end(handle);
    // After Started only one message may follow. A Progress here would mean that the job moved or
    // removed something while it was paused.
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<progress::Cancelled>(rest[0]));
    // No value is what counts, whether the channel has closed or the ten seconds ran out.
    EXPECT_FALSE(handle.progress.recv_timeout(std::chrono::seconds(10)).value) << "a message after Cancelled";
  }
  EXPECT_TRUE(fs::exists(served() / "a.txt"));
  EXPECT_FALSE(fs::exists(served() / "up.txt"));
  EXPECT_TRUE(fs::is_empty(local.path()));
}

// What the user answers when a name is taken, in the order the questions come.
struct TakenNameCase {
  // Names the case in the failure output, next to the direction that was being tried.
  const char* name;
  // Used one per question, so an answer meant for a.txt may be followed by more for the same file
  // when that answer is not accepted.
  std::vector<quillops::ConflictAnswer> answers;
  size_t questions;                         // how many the job asks
  std::map<std::string, std::string> tree;  // the destination afterwards
  // Has a default, so only the case that answers with Cancel needs to give it.
  bool cancelled = false;
};

std::vector<TakenNameCase> taken_name_cases(const std::string& folder) {
  namespace c = quillops::conflict;
  // The prefix places the expected files where jobs_tree finds them: "in/" for uploads, compared
  // from the served root, and nothing for downloads, compared from local itself.
  const std::string a = folder + "a.txt", b = folder + "b.txt";
  // The rename case needs four questions. b.txt is taken and ../out.txt is refused, so a.txt is
  // asked about again each time; "a 2.txt" is accepted, and the fourth question, about b.txt, is
  // skipped. The "all" answers settle both files with one question.
  return {
      {"skip keeps it", {c::Skip{}, c::Skip{}}, 2, {{a, "old a"}, {b, "old b"}}},
      {"replace", {c::Overwrite{}, c::Skip{}}, 2, {{a, "new a"}, {b, "old b"}}},
      {"replace all asks once", {c::OverwriteAll{}}, 1, {{a, "new a"}, {b, "new b"}}},
      {"skip all asks once", {c::SkipAll{}}, 1, {{a, "old a"}, {b, "old b"}}},
      // A taken new name is asked about again; one that would leave the folder is refused.
      {"rename",
       {c::Rename{"b.txt"}, c::Rename{"../out.txt"}, c::Rename{"a 2.txt"}, c::Skip{}},
       4,
       {{a, "old a"}, {folder + "a 2.txt", "new a"}, {b, "old b"}}},
      {"cancel", {c::Cancel{}}, 1, {{a, "old a"}, {b, "old b"}}, true},
  };
}

// Runs a job to its end, answering each conflict question in turn; the
// paths the questions named.
std::vector<fs::path> answer_conflicts(quillops::OperationHandle& handle, const TakenNameCase& c, bool& cancelled) {
  std::vector<fs::path> asked;
  JobMessages messages = qmtest::job_messages_until_end(handle, [&](const quillops::OpProgress& m) {
    if (auto* q = std::get_if<progress::Conflict>(&m)) {
      asked.push_back(q->path);
      // Question n gets answer n - 1 of the list. A question beyond the list gets no answer, so a
      // job that asks too often does not reach its end and the test fails.
      if (asked.size() <= c.answers.size()) handle.control.send(quillops::control::Conflict{c.answers[asked.size() - 1]});
    }
  });
  // Skipping, renaming or cancelling at a question is the user's choice, so none of them may show
  // up as an item error.
  for (const auto& e : messages_of<progress::ItemError>(messages)) ADD_FAILURE() << e.path << ": " << e.message;
  cancelled = !messages.empty() && std::holds_alternative<progress::Cancelled>(messages.back());
  return asked;
}

// A file of the same name at the destination is asked about, as a local
// copy asks, in both directions: nothing is replaced unless the user says so.
TEST_P(RemoteJobsTest, ATakenNameIsAskedAboutInBothDirections) {
  qmtest::TempDir src;
  write_file(src / "a.txt", "new a");
  write_file(src / "b.txt", "new b");
  const std::string url = remote_display_url(server.connection);
  for (const TakenNameCase& c : taken_name_cases("in/")) {
    SCOPED_TRACE(std::string("upload: ") + c.name);
    // Built anew for each case, because the case before may have replaced or added files.
    fs::remove_all(served() / "in");
    fs::create_directories(served() / "in");
    write_file(served() / "in/a.txt", "old a");
    write_file(served() / "in/b.txt", "old b");
    auto handle = start_remote_upload(server.connection, {src / "a.txt", src / "b.txt"}, at("/in"), server.options);
    bool cancelled = false;
    const std::vector<fs::path> asked = answer_conflicts(handle, c, cancelled);
    EXPECT_EQ(asked.size(), c.questions);
    // A wrong count above does not end the test, so the first element is read only if there is
    // one.
    if (!asked.empty()) {
      // In an upload the taken name is on the server, so the question names it by its URL; in a
      // download it names the local file.
      EXPECT_EQ(asked[0], fs::path(url + at("/in/a.txt")));
    }
    EXPECT_EQ(cancelled, c.cancelled);
    std::map<std::string, std::string> want = c.tree;
    // jobs_tree starts at the served root here and so also lists the folder itself, which the
    // shared cases leave out.
    want["in/"] = "";
    EXPECT_EQ(jobs_tree(served()), want);
  }
  for (const TakenNameCase& c : taken_name_cases("")) {
    SCOPED_TRACE(std::string("download: ") + c.name);
    for (const auto& e : fs::directory_iterator(local.path())) fs::remove_all(e.path());
    write_file(local / "a.txt", "old a");
    write_file(local / "b.txt", "old b");
    write_file(served() / "a.txt", "new a");
    write_file(served() / "b.txt", "new b");
    auto handle = start_remote_download(server.connection, {{at("/a.txt"), "a.txt", 5, false}, {at("/b.txt"), "b.txt", 5, false}},
                                        local.path(), false, server.options);
    bool cancelled = false;
    const std::vector<fs::path> asked = answer_conflicts(handle, c, cancelled);
    EXPECT_EQ(asked.size(), c.questions);
    if (!asked.empty()) {
      EXPECT_EQ(asked[0], local / "a.txt");
    }
    EXPECT_EQ(cancelled, c.cancelled);
    EXPECT_EQ(jobs_tree(local.path()), c.tree);
  }
}

// One run for each server, not for each protocol: FTP and WebDAV have two servers each.
// job_peer_name keeps the test names apart, such as "FTP" and "FTP_vsftpd".
INSTANTIATE_TEST_SUITE_P(Protocols, RemoteJobsTest,
                         ::testing::Values(qmtest::JobPeer::Pyftpdlib, qmtest::JobPeer::Vsftpd,
                                           qmtest::JobPeer::RcloneSftp, qmtest::JobPeer::RcloneWebDav,
                                           qmtest::JobPeer::ApacheWebDav),
                         [](const auto& info) { return qmtest::job_peer_name(info.param); });

// A folder the server answers with a redirect (or any refusal) is never an
// empty folder to a job: the download reports it instead of "done" with
// nothing, and the upload sends nothing into a folder it could not look
// into (a file there would be replaced without the question).
TEST(RemoteJobRefusedFolder, IsAnErrorOfTheJobNotAnEmptyFolder) {
  qmtest::EnglishTexts english;
  QM_REQUIRE_PEER(fs::exists(qmtest::kPython), "/usr/bin/python3");
  qmtest::TempDir dir, local, src;
  // A well-formed WebDAV answer without a single entry.
  write_file(dir / "root.xml", R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"/>)");
  write_file(src / "a.txt", "new a");
  const fs::path log = dir / "requests.log";
  // Apart from the redirects, the server writes its requests to a log, which the upload part reads
  // at the end.
  auto server = qmtest::start_http_scripted(dir / "root.xml", {"--redirect", "301", "--log", log.string()});
  ASSERT_TRUE(server.has_value()) << server.error();
  RemoteConnection c = qmtest::local_connection(RemoteProtocol::WebDav, server->port());
  c.root_path = "/moved/";  // where the server answers: the jobs connect

  auto down = start_remote_download(c, {{"/sc", "sc", 0, true}}, local.path(), false);
  JobMessages got = qmtest::job_messages_until_end(down);
  auto errors = messages_of<progress::ItemError>(got);
  // One error for the folder, on its server address and with the redirect target in the text. The
  // job still ends with Finished, and it creates no empty sc folder in local.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].path, fs::path(remote_display_url(c) + "/sc"));  // the folder the server refused
  EXPECT_EQ(errors[0].message, "HTTP 301 Moved Permanently (the server sends it to http://127.0.0.1:" +
                                   std::to_string(server->port()) + "/moved/sc/)");
  ASSERT_TRUE(std::holds_alternative<progress::Finished>(got.back()));
  EXPECT_EQ(std::get<progress::Finished>(got.back()).errors, 1u);
  EXPECT_TRUE(fs::is_empty(local.path()));

  // The upload must look into /sc to learn whether a.txt is taken. As that fails, the error is on
  // the folder and not on a.txt.
  auto up = start_remote_upload(c, {src / "a.txt"}, "/sc");
  got = qmtest::job_messages_until_end(up);
  errors = messages_of<progress::ItemError>(got);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].path, fs::path(remote_display_url(c) + "/sc"));
  EXPECT_EQ(errors[0].message, "HTTP 301 Moved Permanently (the server sends it to http://127.0.0.1:" +
                                   std::to_string(server->port()) + "/moved/sc/)");
  EXPECT_EQ(std::get<progress::Finished>(got.back()).done, 0u);
  // The reports alone could hide a request that was sent, so the server's own log has to show that
  // no PUT reached it.
  EXPECT_FALSE(has_line_starting(read_file(log), "PUT ")) << read_file(log);
}

// A file the server refuses is named by its place on the server, not by the
// readable local file of an upload nor by the local file a download would
// have written.
TEST(RemoteJobRefusedFile, IsNamedByItsPlaceOnTheServer) {
  qmtest::EnglishTexts english;
  QM_REQUIRE_PEER(fs::exists(qmtest::kPython), "/usr/bin/python3");
  qmtest::TempDir dir, local, src;
  // An empty listing, so the upload finds no a.txt in /in and goes on to send it without asking.
  write_file(dir / "listing.txt", "");
  write_file(src / "a.txt", "readable");
  // The listing works while storing and retrieving are answered with 550, so both jobs get past
  // connecting and fail on the file itself.
  auto server = qmtest::start_ftp_scripted(dir / "wire.log", {"--listing", (dir / "listing.txt").string(), "--reply",
                                                              "STOR=550 Permission denied.", "--reply",
                                                              "RETR=550 Permission denied."});
  ASSERT_TRUE(server.has_value()) << server.error();
  RemoteConnection c = qmtest::local_connection(RemoteProtocol::Ftp, server->port());
  const std::string url = remote_display_url(c);
  // Filling the table starts both jobs, so they may run side by side; the loop then reads each one
  // to its end. The entries are not const because reading a job needs its handle to be changeable.
  struct Kind {
    const char* name;
    quillops::OperationHandle handle;
    fs::path path;
  } kinds[] = {
      {"upload", start_remote_upload(c, {src / "a.txt"}, "/in"), fs::path(url + "/in/a.txt")},
      {"download", start_remote_download(c, {{"/in/b.txt", "b.txt", 5, false}}, local.path(), false),
       fs::path(url + "/in/b.txt")},
  };
  for (Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    JobMessages got = qmtest::job_messages_until_end(k.handle);
    auto errors = messages_of<progress::ItemError>(got);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].path, k.path) << errors[0].message;
    // The server's own words must reach the user as part of the message.
    EXPECT_NE(errors[0].message.find("Permission denied"), std::string::npos) << errors[0].message;
  }
}

// A job that cannot connect says so once, on the path the job is about.
TEST(RemoteJobConnection, FailureIsOneItemErrorThenFinishedWithOneError) {
  qmtest::EnglishTexts english;
  qmtest::TempDir local;
  const uint16_t closed_port = jobs_closed_port();
  // 0 means that no port could be found, and the test would then say nothing about a refused
  // connection.
  ASSERT_NE(closed_port, 0);
  RemoteConnection c = qmtest::local_connection(RemoteProtocol::Ftp, closed_port);
  // path is what each job is about: the destination folder for an upload, the local folder for a
  // download, and nothing for a deletion, which has no single folder.
  struct Kind {
    const char* name;
    quillops::OperationHandle handle;
    fs::path path;
  } kinds[] = {
      {"delete", start_remote_delete(c, {{"/x", false}}), fs::path()},
      {"upload", start_remote_upload(c, {local / "x"}, "/dest"), fs::path("/dest")},
      {"download", start_remote_download(c, {{"/x", "x", 1, false}}, local.path(), true), local.path()},
  };
  for (Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    JobMessages messages = qmtest::job_messages_until_end(k.handle);
    // No Started comes, because there is no plan without a connection. The upload's source file
    // does not exist either, yet the failed connection is the only error reported.
    ASSERT_EQ(messages.size(), 2u);
    auto* error = std::get_if<progress::ItemError>(&messages[0]);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path, k.path);
    EXPECT_TRUE(error->message.starts_with("Could not connect: ")) << error->message;
    auto* finished = std::get_if<progress::Finished>(&messages[1]);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->done, 0u);
    EXPECT_EQ(finished->errors, 1u);
  }
}

TEST(RemoteJobConnection, UnknownSftpKeyEndsTheJobWithoutAQuestion) {
  qmtest::EnglishTexts english;
  QM_REQUIRE_PEER(qmtest::find_program(qmtest::kRclone).has_value(), qmtest::kRclone);
  QM_REQUIRE_PEER(qmtest::find_program(qmtest::kSshKeygen).has_value(), qmtest::kSshKeygen);
  qmtest::TempDir root, scratch, local;
  ASSERT_TRUE(qmtest::make_host_key(scratch.path() / "key").has_value());
  auto server = qmtest::start_rclone_sftp(root.path(), scratch.path(), scratch.path() / "key");
  ASSERT_TRUE(server.has_value()) << server.error();
  ConnectOptions options;
  // The file does not exist, so the server's key is unknown to the job. Its folder does exist, so
  // a job that tried to remember the key could write it there.
  options.sftp.known_hosts_file = local.path() / "known_hosts";
  auto handle = start_remote_download(qmtest::local_connection(RemoteProtocol::Sftp, server->port()),
                                      {{"/x", "x", 1, false}}, local.path() / "out", false, options);
  EXPECT_EQ(handle.title, "Download in progress");
  JobMessages messages = qmtest::job_messages_until_end(handle);
  // One error and Finished, with no question in between: a job has nobody to ask about a key, so
  // it must not wait for an answer.
  ASSERT_EQ(messages.size(), 2u);
  auto* error = std::get_if<progress::ItemError>(&messages[0]);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->message.starts_with("Could not connect: ")) << error->message;
  EXPECT_EQ(std::get<progress::Finished>(messages[1]).errors, 1u);
  // Failing must not store the key either, or the next job would connect without anyone having
  // accepted it.
  EXPECT_FALSE(fs::exists(local.path() / "known_hosts"));
}

}  // namespace
}  // namespace quillmoor

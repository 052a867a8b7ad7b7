// The remote jobs while a file is under way: on a slowed FTP server the
// progress ticker inside a file, a cancel inside a file and a cancel while
// the published .sha256 is being fetched; on OpenSSH's sshd a cancel inside
// an SFTP download.
#include <gtest/gtest.h>

#include <atomic>

#include "app_language.h"
#include "connect/remote_jobs.h"
#include "job_servers.h"
#include "remote_servers.h"
#include "ssh_servers.h"
#include "temp_dir.h"
#include "wait.h"

namespace quillmoor {
namespace {

namespace progress = quillops::progress;
using qmtest::JobMessages;
using qmtest::read_file;
using qmtest::write_file;

constexpr int kSlowRate = 16 * 1024;      // bytes per second
constexpr size_t kSlowSize = 40 * 1024;  // about two and a half seconds at that rate

// Holds the server to kSlowRate so that a test can act while slow.bin is under way. The small
// after.txt behind it shows whether a job went on to its next item.
class SlowFtpJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto missing = qmtest::job_server_missing(RemoteProtocol::Ftp);
    QM_REQUIRE_PEER(!missing, missing.value_or(""));
    auto started = qmtest::start_job_server(RemoteProtocol::Ftp, server, kSlowRate);
    ASSERT_TRUE(started.has_value()) << started.error();
  }
  // slow.bin then after.txt, down from the server or up into its folder "up".
  quillops::OperationHandle start(bool upload) {
    // The files are written on the side the job reads from. An upload goes into "up", so it does
    // not meet the slow.bin and after.txt that the download round left in the served root.
    const fs::path from = upload ? src.path() : server.root.path();
    write_file(from / "slow.bin", std::string(kSlowSize, 's'));
    write_file(from / "after.txt", "after");
    fs::create_directories(server.root / "up");
    if (upload) return start_remote_upload(server.connection, {from / "slow.bin", from / "after.txt"}, "/up");
    // The job plans with the sizes given here: 40960 + 5 = 40965 bytes in two files, the totals
    // the ticker test expects.
    return start_remote_download(server.connection,
                                 {{"/slow.bin", "slow.bin", kSlowSize, false}, {"/after.txt", "after.txt", 5, false}},
                                 local.path(), false);
  }
  // A job labels its reports with the local path in both directions: the source of an upload, the
  // target of a download.
  fs::path slow_label(bool upload) const { return (upload ? src.path() : local.path()) / "slow.bin"; }

  qmtest::EnglishTexts english;
  qmtest::JobServer server;
  qmtest::TempDir local, src;
};

TEST_F(SlowFtpJobsTest, TickerReportsInsideEachFileAndNeverAfterIt) {
  for (bool upload : {false, true}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    auto handle = start(upload);
    JobMessages messages = qmtest::job_messages_until_end(handle);
    ASSERT_TRUE(std::holds_alternative<progress::Finished>(messages.back()));
    const fs::path slow = slow_label(upload);
    size_t inside = 0;
    bool slow_done = false;
    // Follows the reports on slow.bin in order. Those with files_done 0 were sent inside the file;
    // the one with files_done 1 must carry the full 40960 bytes, and no other report on this file
    // may follow it.
    for (const auto& m : messages) {
      const auto* p = std::get_if<progress::Progress>(&m);
      if (!p || p->label != slow) continue;
      EXPECT_FALSE(slow_done) << "a report on the file after its own Progress";
      EXPECT_EQ(p->files_total, 2u);
      EXPECT_EQ(p->bytes_total, kSlowSize + 5);
      // bytes_done counts for the whole job, but slow.bin is the first file, so up to its end the
      // sum cannot pass its size.
      EXPECT_LE(p->bytes_done, kSlowSize);
      if (p->files_done == 1) {
        EXPECT_EQ(p->bytes_done, kSlowSize);
        slow_done = true;
      } else {
        EXPECT_EQ(p->files_done, 0u);
        ++inside;
      }
    }
    EXPECT_TRUE(slow_done);
    EXPECT_GE(inside, 1u) << "no report while the file was under way";
  }
}

TEST_F(SlowFtpJobsTest, CancelInsideAFileEndsTheJobAtOnce) {
  for (bool upload : {false, true}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    auto handle = start(upload);
    const fs::path slow = slow_label(upload);
    bool sent = false;
    JobMessages messages = qmtest::job_messages_until_end(handle, [&](const quillops::OpProgress& m) {
      const auto* p = std::get_if<progress::Progress>(&m);
      // Waits for a report with some bytes moved and no file done, which places the cancel inside
      // slow.bin. As sent takes the result of send, Cancel goes out once, and a send that failed
      // is tried again at the next report.
      if (!sent && p && p->label == slow && p->files_done == 0 && p->bytes_done > 0)
        sent = handle.control.send(quillops::control::Cancel{});
    });
    ASSERT_TRUE(sent) << "the file was never reported under way";
    EXPECT_TRUE(std::holds_alternative<progress::Cancelled>(messages.back()));
    for (const auto& m : messages) {
      EXPECT_FALSE(std::holds_alternative<progress::Finished>(m));
      if (const auto* p = std::get_if<progress::Progress>(&m)) {
        EXPECT_EQ(p->files_done, 0u);
      }
    }
    // after.txt is second in the selection, so finding it at the destination would mean that the
    // job went on after the cancel.
    EXPECT_FALSE(fs::exists((upload ? server.root / "up" : local.path()) / "after.txt"));
    if (!upload) {
      EXPECT_TRUE(fs::is_empty(local.path())) << "a partial download was left";
    }
  }
}

// The published .sha256 is slow to come; a cancel then stops the job, and
// the local .sha256 that was there stays as it was.
TEST_F(SlowFtpJobsTest, CancelDuringTheChecksumFetchCancelsTheJobAndKeepsTheLocalSidecar) {
  write_file(server.root / "f.txt", "tiny");
  // The 64 letters have the form of a digest but do not match "tiny". The 160 KiB of spaces behind
  // them make the fetch last about ten seconds at 16 KiB per second, long enough to cancel inside
  // it.
  write_file(server.root / "f.txt.sha256", std::string(64, 'a') + "  f.txt\n" + std::string(160 * 1024, ' '));
  write_file(local / "f.txt.sha256", "mine\n");
  // The last argument, true, asks for the check, which is what makes the job fetch the .sha256.
  auto handle = start_remote_download(server.connection, {{"/f.txt", "f.txt", 4, false}}, local.path(), true);
  // Recognises the fetch from outside the job: f.txt is complete and a name starting with a dot is
  // present. Checking f.txt first rules out that the dot file is the one f.txt itself was arriving
  // in.
  auto fetching = [&] {
    if (!fs::exists(local / "f.txt") || read_file(local / "f.txt") != "tiny") return false;
    for (const auto& e : fs::directory_iterator(local.path()))
      if (e.path().filename().string().starts_with(".")) return true;
    return false;
  };
  ASSERT_TRUE(qmtest::eventually(fetching)) << "the .sha256 fetch was never seen under way";
  ASSERT_TRUE(handle.control.send(quillops::control::Cancel{}));
  JobMessages messages = qmtest::job_messages_until_end(handle);
  EXPECT_TRUE(std::holds_alternative<progress::Cancelled>(messages.back()));
  for (const auto& m : messages) {
    EXPECT_FALSE(std::holds_alternative<progress::Finished>(m));
    // An ItemError would mean that the stopped fetch was reported as a failure, or that the digest
    // was compared after all.
    EXPECT_FALSE(std::holds_alternative<progress::ItemError>(m));
  }
  EXPECT_EQ(read_file(local / "f.txt.sha256"), "mine\n");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(local.path())) left.push_back(e.path().filename().string());
  // A directory iterator has no fixed order, so the names are sorted first. The exact list also
  // shows that no temporary file stayed behind.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"f.txt", "f.txt.sha256"}));
}

// Bytes already written to the download's partial file in `dir`.
uintmax_t partial_bytes(const fs::path& dir) {
  // A folder that cannot be opened gives an empty iteration through ec, so the result is 0, the
  // same as before the partial file appears.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with(".quillmoor-")) return fs::file_size(e.path(), ec);
  return 0;
}

// Kept apart from partial_bytes because an empty partial file counts as 0 bytes there, yet would
// still be a file left behind.
bool partial_present(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with(".quillmoor-")) return true;
  return false;
}

TEST(OpenSshJobs, CancelInsideAnSftpDownloadEndsTheJobAndLeavesNoPartialFile) {
  QM_REQUIRE_SSHD();
  QM_REQUIRE_PEER(qmtest::find_program(qmtest::kSshKeygen).has_value(), qmtest::kSshKeygen);
  qmtest::EnglishTexts english;
  qmtest::TempDir home(qmtest::TempDir::OutsideCheckout{}), scratch, local;
  auto login = qmtest::SshLogin::create(home.path());
  ASSERT_TRUE(login.has_value()) << login.error();
  fs::permissions(home.path(), fs::perms(0755));  // the login reads its files
  // 8 MiB, which takes about eight seconds at the proxy's 1 MiB per second.
  const size_t big = 8u << 20;
  write_file(home / "big.bin", std::string(big, 'b'));
  write_file(home / "small.txt", "s");
  const fs::path key = scratch / "host_key";
  ASSERT_TRUE(qmtest::make_host_key(key).has_value());
  auto sshd = qmtest::start_sshd(scratch.path(), key, (*login)->user());
  ASSERT_TRUE(sshd.has_value()) << sshd.error();
  // The server's bytes come through at 1 MiB/s: the file takes seconds
  // however fast the machine, so the cancel lands inside it.
  auto slow = qmtest::start_slow_proxy(sshd->port(), 1 << 20);
  ASSERT_TRUE(slow.has_value()) << slow.error();
  std::string pub = read_file(fs::path(key).concat(".pub"));
  // Cuts the line "type key comment" at its second space: the inner find gives the first space,
  // the outer one the next. The comment and the line end go, so the entry below can add its own
  // line end.
  pub = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
  ConnectOptions options;
  options.sftp.known_hosts_file = scratch / "known_hosts";
  // The entry names the proxy's port, since that is the address the job connects to, while the key
  // is the one sshd presents behind it.
  write_file(scratch / "known_hosts", "[127.0.0.1]:" + std::to_string(slow->port()) + " " + pub + "\n");
  RemoteConnection c = qmtest::local_connection(RemoteProtocol::Sftp, slow->port(), (*login)->password());
  c.username = (*login)->user();
  // This server shows the whole file system, so the source paths are the real paths below home.
  auto handle = start_remote_download(c,
                                      {{(home / "big.bin").string(), "big.bin", big, false},
                                       {(home / "small.txt").string(), "small.txt", 1, false}},
                                      local.path(), false, options);
  // The first block written: the download is inside the file.
  ASSERT_TRUE(qmtest::eventually([&] { return partial_bytes(local.path()) > 0; }, std::chrono::seconds(120)))
      << "the download never wrote its first block";
  // Sent once bytes are in the partial file, while at 1 MiB per second most of big.bin is still to
  // come.
  ASSERT_TRUE(handle.control.send(quillops::control::Cancel{}));
  JobMessages messages = qmtest::job_messages_until_end(handle);
  EXPECT_TRUE(std::holds_alternative<progress::Cancelled>(messages.back()));
  for (const auto& m : messages) {
    EXPECT_FALSE(std::holds_alternative<progress::Finished>(m));
    if (const auto* p = std::get_if<progress::Progress>(&m)) {
      EXPECT_EQ(p->files_done, 0u) << "the file was finished before the cancel";
    }
  }
  EXPECT_FALSE(fs::exists(local / "big.bin"));
  EXPECT_FALSE(fs::exists(local / "small.txt")) << "an item after the cancel was fetched";
  EXPECT_FALSE(partial_present(local.path()));
}

}  // namespace
}  // namespace quillmoor

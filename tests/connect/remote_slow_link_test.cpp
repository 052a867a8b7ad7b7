// Jobs and uploads through a slow link on every kind of server: a file that
// takes several read time-outs to pass, and one paused for several of them,
// down and up, must arrive whole; an upload cut midway must leave the
// server's file as it was. The time-out is short here so that the test
// stays short; the program's own is 30 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app_language.h"
#include "connect/remote_connect.h"
#include "connect/remote_jobs.h"
#include "job_servers.h"
#include "remote_servers.h"
#include "remote_test_util.h"
#include "ssh_servers.h"
#include "temp_dir.h"
#include "wait.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;
namespace progress = quillops::progress;
using qmtest::JobMessages;
using qmtest::read_file;
using qmtest::write_file;

constexpr auto kIdle = 2s;            // the read time-out of these connections
constexpr auto kPause = 5 * kIdle / 2;  // how long a paused job stays paused
constexpr int kRate = 256 * 1024;     // bytes per second, each way
constexpr size_t kSize = 1536 * 1024;  // three time-outs' worth at that rate

enum class SlowPeer { Pyftpdlib, Vsftpd, RcloneWebDav, ApacheWebDav, RcloneSftp, OpenSsh };

std::string slow_peer_name(SlowPeer peer) {
  switch (peer) {
    case SlowPeer::Pyftpdlib: return "FTP_pyftpdlib";
    case SlowPeer::Vsftpd: return "FTP_vsftpd";
    case SlowPeer::RcloneWebDav: return "WebDAV_rclone";
    case SlowPeer::ApacheWebDav: return "WebDAV_Apache";
    case SlowPeer::RcloneSftp: return "SFTP_rclone";
    case SlowPeer::OpenSsh: return "SFTP_OpenSSH";
  }
  return "?";
}

qmtest::JobPeer job_peer(SlowPeer peer) {
  switch (peer) {
    case SlowPeer::Pyftpdlib: return qmtest::JobPeer::Pyftpdlib;
    case SlowPeer::Vsftpd: return qmtest::JobPeer::Vsftpd;
    case SlowPeer::RcloneWebDav: return qmtest::JobPeer::RcloneWebDav;
    case SlowPeer::ApacheWebDav: return qmtest::JobPeer::ApacheWebDav;
    default: return qmtest::JobPeer::RcloneSftp;
  }
}

bool ftp_peer(SlowPeer peer) { return peer == SlowPeer::Pyftpdlib || peer == SlowPeer::Vsftpd; }

// What a job against one slowed server needs: FTP servers slow themselves;
// the others are reached through a proxy slowed both ways.
class SlowLinkJobsTest : public ::testing::TestWithParam<SlowPeer> {
 protected:
  void SetUp() override {
    if (GetParam() == SlowPeer::OpenSsh) {
      start_openssh();
    } else {
      auto missing = qmtest::job_server_missing(job_peer(GetParam()));
      QM_REQUIRE_PEER(!missing, missing.value_or(""));
      auto started = qmtest::start_job_server(job_peer(GetParam()), server,
                                              ftp_peer(GetParam()) ? std::optional<int>(kRate) : std::nullopt);
      ASSERT_TRUE(started.has_value()) << started.error();
      connection = server.connection;
      options = server.options;
      root = server.root.path();
      prefix = server.path_prefix;
    }
    if (HasFatalFailure() || IsSkipped()) return;
    if (!ftp_peer(GetParam())) {
      auto slow = qmtest::start_slow_proxy(connection.port, kRate, true);
      ASSERT_TRUE(slow.has_value()) << slow.error();
      proxy.emplace(std::move(*slow));
      if (connection.protocol == RemoteProtocol::Sftp) trust_key_at(proxy->port());
      connection.port = proxy->port();
    }
    options.timeouts.read = kIdle;
    options.sftp.timeouts.read = kIdle;
  }

  void start_openssh() {
    QM_REQUIRE_SSHD();
    QM_REQUIRE_PEER(qmtest::find_program(qmtest::kSshKeygen).has_value(), qmtest::kSshKeygen);
    home.emplace(qmtest::TempDir::OutsideCheckout{});
    auto made = qmtest::SshLogin::create(home->path());
    ASSERT_TRUE(made.has_value()) << made.error();
    login = std::move(*made);
    fs::permissions(home->path(), fs::perms(0777));  // the login writes uploads here
    host_key = server.scratch / "host_key";
    ASSERT_TRUE(qmtest::make_host_key(host_key).has_value());
    auto sshd = qmtest::start_sshd(server.scratch.path(), host_key, login->user());
    ASSERT_TRUE(sshd.has_value()) << sshd.error();
    server.process.emplace(std::move(*sshd));
    connection = qmtest::local_connection(RemoteProtocol::Sftp, server.process->port(), login->password());
    connection.username = login->user();
    root = home->path();
    prefix = home->path().string();
  }

  // The key the user accepted once, recorded for the address the job dials.
  void trust_key_at(uint16_t port) {
    const fs::path key = host_key.empty() ? server.scratch / "host_key" : host_key;
    std::string pub = read_file(fs::path(key).concat(".pub"));
    pub = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
    const fs::path known = server.scratch / "known_hosts";
    write_file(known, "[127.0.0.1]:" + std::to_string(port) + " " + pub + "\n");
    options.sftp.known_hosts_file = known;
  }

  qmtest::EnglishTexts english;
  qmtest::JobServer server;
  std::optional<qmtest::TempDir> home;
  std::unique_ptr<qmtest::SshLogin> login;
  fs::path host_key;
  std::optional<qmtest::ServerProcess> proxy;
  RemoteConnection connection;
  ConnectOptions options;
  fs::path root;       // the server's files, as local files
  std::string prefix;  // the server path of `root`
  qmtest::TempDir local, src;
};

struct SlowRun {
  bool upload = false;
  bool paused = false;
  std::string name;
  std::string content;
  JobMessages messages;
  bool pause_sent = false;
};

std::string folder_of(const SlowRun& r) { return r.paused ? "up-paused" : "up"; }

std::string run_label(const SlowRun& r) {
  return std::string(r.upload ? "upload" : "download") + (r.paused ? ", paused" : "");
}

// Four jobs at once, each on a connection of its own: a download and an
// upload of `size` bytes, each once straight through and once paused for
// `pause` while under way.
void run_four_jobs(const RemoteConnection& connection, const ConnectOptions& options, const fs::path& root,
                   const std::string& prefix, const fs::path& src, const fs::path& local, size_t size,
                   std::chrono::milliseconds pause) {
  std::vector<SlowRun> runs;
  for (bool upload : {false, true})
    for (bool paused : {false, true}) {
      SlowRun r;
      r.upload = upload;
      r.paused = paused;
      r.name = std::string(upload ? "up" : "down") + (paused ? "-paused" : "") + ".bin";
      r.content = qmtest::binary_bytes(size, static_cast<uint32_t>(runs.size() + 3));
      write_file((upload ? src : root) / r.name, r.content);
      runs.push_back(std::move(r));
    }
  // Each upload into a folder of its own: rclone holds a listing of a
  // folder while a file is being written into it.
  for (const SlowRun& r : runs) {
    if (!r.upload) continue;
    fs::create_directories(root / folder_of(r));
    fs::permissions(root / folder_of(r), fs::perms(0777));
  }

  std::vector<std::thread> threads;
  for (SlowRun& r : runs)
    threads.emplace_back([&, run = &r] {
      auto handle = run->upload
                        ? start_remote_upload(connection, {src / run->name}, prefix + "/" + folder_of(*run), options)
                        : start_remote_download(connection, {{prefix + "/" + run->name, run->name, size, false}},
                                                local, false, options);
      run->messages = qmtest::job_messages_until_end(handle, [&](const quillops::OpProgress& m) {
        const auto* p = std::get_if<progress::Progress>(&m);
        if (!run->paused || run->pause_sent || !p || p->files_done != 0 || p->bytes_done == 0) return;
        // Under way: held well past the time-out, then let go.
        run->pause_sent = handle.control.send(quillops::control::Pause{});
        std::this_thread::sleep_for(pause);
        handle.control.send(quillops::control::Resume{});
      });
    });
  for (std::thread& t : threads) t.join();

  for (const SlowRun& r : runs) {
    SCOPED_TRACE(run_label(r));
    for (const auto& m : r.messages)
      if (const auto* e = std::get_if<progress::ItemError>(&m)) ADD_FAILURE() << e->path << ": " << e->message;
    ASSERT_FALSE(r.messages.empty());
    const auto* end = std::get_if<progress::Finished>(&r.messages.back());
    ASSERT_NE(end, nullptr) << "the job did not finish";
    EXPECT_EQ(end->done, 1u);
    EXPECT_EQ(end->errors, 0u);
    if (r.paused) {
      EXPECT_TRUE(r.pause_sent) << "the file was never reported under way";
    }
    const fs::path arrived = r.upload ? root / folder_of(r) / r.name : local / r.name;
    ASSERT_TRUE(fs::exists(arrived));
    EXPECT_TRUE(read_file(arrived) == r.content) << "the file arrived changed";
  }
}

TEST_P(SlowLinkJobsTest, TransfersLongerThanTheTimeOutAndPausesLongerThanItArriveWhole) {
  run_four_jobs(connection, options, root, prefix, src.path(), local.path(), kSize, kPause);
}

// The names in a server folder other than the hidden ones an upload writes.
std::vector<std::string> shown_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (!(name.starts_with(".quillmoor-") && name.ends_with(".part"))) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Replace on the server: a complete upload takes the old file's place and
// leaves nothing else; one whose connection is cut midway leaves the old
// file whole and nothing under its name or another shown one.
TEST_P(SlowLinkJobsTest, AnUploadCutMidwayLeavesTheServersFileAsItWas) {
  const std::string old_content = qmtest::binary_bytes(300 * 1024, 11);
  const std::string first = qmtest::binary_bytes(200 * 1024, 12), second = qmtest::binary_bytes(kSize, 13);
  fs::create_directories(root / "keep");
  fs::permissions(root / "keep", fs::perms(0777));
  write_file(root / "keep" / "keep.bin", old_content);
  write_file(src / "first.bin", first);
  write_file(src / "second.bin", second);
  const std::string target = prefix + "/keep/keep.bin";
  qmtest::TestControl ctl;

  auto backend = connect_remote(connection, options);
  ASSERT_TRUE(backend.has_value()) << backend.error();
  TransferResult replaced = (*backend)->upload(src / "first.bin", target, make_byte_counter(), ctl.control);
  ASSERT_EQ(qmtest::failure(replaced), "Done");
  EXPECT_TRUE(read_file(root / "keep" / "keep.bin") == first);
  EXPECT_EQ(qmtest::folder_names(root / "keep"), std::vector<std::string>{"keep.bin"});

  // Cut once the upload is under way: the proxy, or the FTP server itself.
  auto bytes = make_byte_counter();
  std::atomic<bool> returned{false};
  bool cut = false;
  std::thread cutter([&] {
    // The server is writing the new bytes somewhere in the folder.
    auto writing = [&] {
      std::error_code ec;
      uintmax_t others = 0, keep = 0;
      for (const auto& e : fs::directory_iterator(root / "keep", ec)) {
        const uintmax_t size = fs::file_size(e.path(), ec);
        (e.path().filename() == "keep.bin" ? keep : others) += ec ? 0 : size;
      }
      return others > 0 || keep != first.size();
    };
    cut = qmtest::eventually([&] { return writing() || returned; }) && !returned;
    if (proxy) proxy.reset();
    else server.process.reset();
  });
  TransferResult r = (*backend)->upload(src / "second.bin", target, bytes, ctl.control);
  returned = true;
  cutter.join();
  ASSERT_TRUE(cut) << "the upload ended before it could be cut: " << qmtest::failure(r);
  EXPECT_TRUE(qmtest::is<transfer::Failed>(r)) << qmtest::failure(r);
  EXPECT_TRUE(read_file(root / "keep" / "keep.bin") == first) << "the server's file was changed by a cut upload";
  EXPECT_EQ(shown_names(root / "keep"), std::vector<std::string>{"keep.bin"});
}

INSTANTIATE_TEST_SUITE_P(Servers, SlowLinkJobsTest,
                         ::testing::Values(SlowPeer::Pyftpdlib, SlowPeer::Vsftpd, SlowPeer::RcloneWebDav,
                                           SlowPeer::ApacheWebDav, SlowPeer::RcloneSftp, SlowPeer::OpenSsh),
                         [](const auto& info) { return slow_peer_name(info.param); });

}  // namespace
}  // namespace quillmoor

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app_language.h"
#include "connect/remote_jobs.h"
#include "remote_servers.h"
#include "ssh_servers.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

using namespace std::chrono_literals;

std::vector<quillops::OpProgress> jobs_messages_until_end(quillops::OperationHandle& handle) {
  std::vector<quillops::OpProgress> out;
  for (;;) {
    auto got = handle.progress.recv_timeout(60s);
    EXPECT_TRUE(got.value.has_value()) << "the job sent no end";
    if (!got.value) return out;
    out.push_back(std::move(*got.value));
    if (std::holds_alternative<quillops::progress::Finished>(out.back()) ||
        std::holds_alternative<quillops::progress::Cancelled>(out.back()))
      return out;
  }
}

std::string jobs_read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RemoteDownloadJob, FetchesFilesAndFoldersFromARealServer) {
  QM_REQUIRE_PEER(qmtest::python_module_available("pyftpdlib"), qmtest::kPyftpdlib);
  qmtest::TempDir root, local;
  fs::create_directories(root.path() / "dir/sub");
  std::ofstream(root.path() / "top.bin", std::ios::binary) << std::string("a\r\nb\0c", 7);
  std::ofstream(root.path() / "dir/sub/deep.txt") << "deep";
  auto server = qmtest::start_pyftpd(root.path());
  ASSERT_TRUE(server.has_value()) << server.error();
  auto handle = start_remote_download(qmtest::local_connection(RemoteProtocol::Ftp, server->port()),
                                      {{"/top.bin", "top.bin", false}, {"/dir", "dir", true}}, local.path());
  EXPECT_EQ(handle.title, "Telechargement en cours");
  auto messages = jobs_messages_until_end(handle);
  ASSERT_FALSE(messages.empty());
  auto* started = std::get_if<quillops::progress::Started>(&messages.front());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->files_total, 2u);
  auto* finished = std::get_if<quillops::progress::Finished>(&messages.back());
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->done, 2u);
  EXPECT_EQ(finished->errors, 0u);
  EXPECT_EQ(jobs_read(local.path() / "top.bin"), std::string("a\r\nb\0c", 7));
  EXPECT_EQ(jobs_read(local.path() / "dir/sub/deep.txt"), "deep");
}

TEST(RemoteDownloadJob, UnknownSftpKeyEndsTheJobWithoutAQuestion) {
  qmtest::EnglishTexts english;
  QM_REQUIRE_PEER(qmtest::find_program(qmtest::kRclone).has_value(), qmtest::kRclone);
  QM_REQUIRE_PEER(qmtest::find_program(qmtest::kSshKeygen).has_value(), qmtest::kSshKeygen);
  qmtest::TempDir root, scratch, local;
  ASSERT_TRUE(qmtest::make_host_key(scratch.path() / "key").has_value());
  auto server = qmtest::start_rclone_sftp(root.path(), scratch.path(), scratch.path() / "key");
  ASSERT_TRUE(server.has_value()) << server.error();
  ConnectOptions options;
  options.sftp.known_hosts_file = local.path() / "known_hosts";
  auto handle = start_remote_download(qmtest::local_connection(RemoteProtocol::Sftp, server->port()),
                                      {{"/x", "x", false}}, local.path() / "out", options);
  auto messages = jobs_messages_until_end(handle);
  ASSERT_EQ(messages.size(), 2u);
  auto* error = std::get_if<quillops::progress::ItemError>(&messages[0]);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->message.starts_with("Could not connect: ")) << error->message;
  auto* finished = std::get_if<quillops::progress::Finished>(&messages[1]);
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->done, 0u);
  EXPECT_EQ(finished->errors, 1u);
  EXPECT_FALSE(fs::exists(local.path() / "known_hosts"));
}

}  // namespace
}  // namespace quillmoor

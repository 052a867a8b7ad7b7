// Real servers on 127.0.0.1 for the remote jobs, one per protocol, with what
// a job needs to connect to them (an SFTP key already in known_hosts), and
// the messages a job sends until its end.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "connect/connect_event.h"
#include "quillops/operation.h"
#include "remote/remote_model.h"
#include "server_process.h"
#include "temp_dir.h"

namespace qmtest {

struct JobServer {
  TempDir root;     // what the server serves
  TempDir scratch;  // keys, certificates, known_hosts
  std::optional<ServerProcess> process;
  quillmoor::RemoteConnection connection;
  quillmoor::ConnectOptions options;
  // What server paths start with to reach `root`: empty where the server
  // serves it as "/", its real path where the server shows the whole system.
  std::string path_prefix;
};

// The servers the jobs run against: at least two kinds for FTP, which
// differ in listings, replies and rename rules, and for WebDAV, which differ
// in how they answer a folder's address.
enum class JobPeer { Pyftpdlib, Vsftpd, RcloneSftp, RcloneWebDav, ApacheWebDav };
quillmoor::RemoteProtocol protocol_of(JobPeer peer);
std::string job_peer_name(JobPeer peer);  // "FTP", "FTP_vsftpd", "SFTP", "WebDAV", "WebDAV_Apache"

// Empty when the server's package is missing (the text says which).
std::optional<std::string> job_server_missing(quillmoor::RemoteProtocol protocol);
std::optional<std::string> job_server_missing(JobPeer peer);
std::expected<void, std::string> start_job_server(JobPeer peer, JobServer& server,
                                                  std::optional<int> bytes_per_second = {});
// FTP may be slowed to `bytes_per_second`.
std::expected<void, std::string> start_job_server(quillmoor::RemoteProtocol protocol, JobServer& server,
                                                  std::optional<int> bytes_per_second = {});

using JobMessages = std::vector<quillops::OpProgress>;
// Every message up to Finished or Cancelled; the test fails when the job
// sends no end within a minute.
JobMessages job_messages_until_end(quillops::OperationHandle& handle);
// Same, calling `each` on every message as it arrives.
JobMessages job_messages_until_end(quillops::OperationHandle& handle,
                                   const std::function<void(const quillops::OpProgress&)>& each);

template <class T>
std::vector<T> messages_of(const JobMessages& messages) {
  std::vector<T> out;
  for (const auto& m : messages)
    if (auto* p = std::get_if<T>(&m)) out.push_back(*p);
  return out;
}

}  // namespace qmtest

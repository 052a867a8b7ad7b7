/*
 * Starts the servers that job tests run against and collects the messages a job sends. A JobServer
 * is filled in step: the process first, then a connection to the port it got, plus options or a
 * path prefix where a peer needs them. The functions taking a JobPeer handle vsftpd and Apache
 * themselves and pass the other peers to the ones taking a protocol. A caller can ask first what
 * is missing, where no value means the server can be started.
 */
#include "job_servers.h"

#include <gtest/gtest.h>

#include "remote_servers.h"
#include "ssh_servers.h"

namespace qmtest {

using quillmoor::RemoteProtocol;

std::optional<std::string> job_server_missing(RemoteProtocol protocol) {
  switch (protocol) {
    case RemoteProtocol::Ftp:
      if (!python_module_available("pyftpdlib")) return kPyftpdlib;
      break;
    case RemoteProtocol::WebDav:
      if (!find_program(kRclone)) return kRclone;
      break;
    case RemoteProtocol::Sftp:
      // SFTP needs two programs. If both are absent, only the first is named.
      if (!find_program(kRclone)) return kRclone;
      if (!find_program(kSshKeygen)) return kSshKeygen;
      break;
  }
  return std::nullopt;
}

std::expected<void, std::string> start_job_server(RemoteProtocol protocol, JobServer& s,
                                                  std::optional<int> bytes_per_second) {
  // Each case returns the process or an error from the lambda, so the failure check and the
  // filling of the server are written once below. The speed limit reaches only the FTP server; the
  // other two ignore it.
  auto launch = [&]() -> std::expected<ServerProcess, std::string> {
    switch (protocol) {
      case RemoteProtocol::Ftp: return start_pyftpd(s.root.path(), bytes_per_second);
      case RemoteProtocol::WebDav: return start_rclone_webdav(s.root.path(), s.scratch.path());
      case RemoteProtocol::Sftp: {
        const fs::path key = s.scratch / "host_key";
        if (auto made = make_host_key(key); !made) return std::unexpected(made.error());
        auto started = start_rclone_sftp(s.root.path(), s.scratch.path(), key);
        if (!started) return started;
        // The key a user accepted once: jobs connect without a question.
        std::string pub = read_file(fs::path(key).concat(".pub"));
        // Keeps the key type and the key, and cuts the comment at the second space: "ssh-ed25519
        // AAAA me@pc" becomes "ssh-ed25519 AAAA". With no second space the whole text is kept.
        pub = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
        const fs::path known = s.scratch / "known_hosts";
        // The entry names the port in the "[host]:port" form of known_hosts, so it can be written
        // only once the server runs and its port is known.
        write_file(known, "[127.0.0.1]:" + std::to_string(started->port()) + " " + pub + "\n");
        s.options.sftp.known_hosts_file = known;
        return started;
      }
    }
    return std::unexpected("no such protocol");
  };
  auto started = launch();
  if (!started) return std::unexpected(started.error());
  // The process is moved into the server first, so the port must be read from there and no longer
  // from the local result.
  s.process.emplace(std::move(*started));
  s.connection = local_connection(protocol, s.process->port());
  return {};
}

RemoteProtocol protocol_of(JobPeer peer) {
  switch (peer) {
    case JobPeer::Pyftpdlib:
    case JobPeer::Vsftpd: return RemoteProtocol::Ftp;
    case JobPeer::RcloneSftp: return RemoteProtocol::Sftp;
    case JobPeer::RcloneWebDav:
    case JobPeer::ApacheWebDav: return RemoteProtocol::WebDav;
  }
  return RemoteProtocol::Ftp;
}

std::string job_peer_name(JobPeer peer) {
  if (peer == JobPeer::Vsftpd) return "FTP_vsftpd";
  if (peer == JobPeer::ApacheWebDav) return "WebDAV_Apache";
  return std::string(quillmoor::protocol_display_name(protocol_of(peer)));
}

std::optional<std::string> job_server_missing(JobPeer peer) {
  if (peer == JobPeer::Vsftpd) return vsftpd_missing();
  if (peer == JobPeer::ApacheWebDav) return dav_server_missing(DavServer::Apache);
  // The argument is a protocol, so this calls the other overload and does not recurse.
  return job_server_missing(protocol_of(peer));
}

std::expected<void, std::string> start_job_server(JobPeer peer, JobServer& s, std::optional<int> bytes_per_second) {
  // Apache takes no speed limit here, so a requested one has no effect.
  if (peer == JobPeer::ApacheWebDav) {
    auto started = start_apache_webdav(s.root.path(), s.scratch.path());
    if (!started) return std::unexpected(started.error());
    s.process.emplace(std::move(*started));
    s.connection = local_connection(RemoteProtocol::WebDav, s.process->port());
    return {};
  }
  if (peer != JobPeer::Vsftpd) return start_job_server(protocol_of(peer), s, bytes_per_second);
  auto started = start_vsftpd(s.root.path(), s.scratch.path(), bytes_per_second);
  if (!started) return std::unexpected(started.error());
  s.process.emplace(std::move(*started));
  s.connection = local_connection(RemoteProtocol::Ftp, s.process->port());
  // This peer replaces the login of the usual local connection and sets the served folder's full
  // path as a prefix.
  s.connection.username = kVsftpdUser;
  s.path_prefix = s.root.path().string();
  return {};
}

JobMessages job_messages_until_end(quillops::OperationHandle& handle,
                                   const std::function<void(const quillops::OpProgress&)>& each) {
  JobMessages out;
  for (;;) {
    // The 60 seconds apply to each message, not to the whole job, so a long job passes as long as
    // it keeps reporting.
    auto got = handle.progress.recv_timeout(std::chrono::seconds(60));
    // A timeout or a closed channel marks the test as failed but still returns what came so far.
    // The last message is then neither Finished nor Cancelled.
    EXPECT_TRUE(got.value.has_value()) << "the job sent no end";
    if (!got.value) return out;
    // The callback must see the message before the next line moves it into the list.
    if (each) each(*got.value);
    out.push_back(std::move(*got.value));
    if (std::holds_alternative<quillops::progress::Finished>(out.back()) ||
        std::holds_alternative<quillops::progress::Cancelled>(out.back()))
      return out;
  }
}

// The empty braces make an empty std::function, which the loop tests before calling.
JobMessages job_messages_until_end(quillops::OperationHandle& handle) { return job_messages_until_end(handle, {}); }

}  // namespace qmtest

// The servers of the back-end tests: Debian's pyftpdlib and rclone, and the
// scripted servers of servers/ where an answer must be forced.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quillops/operation.h"
#include "remote/remote_model.h"
#include "server_process.h"
#include "temp_dir.h"

namespace qmtest {

inline const char* kPyftpdlib = "python3-pyftpdlib (run with /usr/bin/python3)";
inline const char* kPython = "/usr/bin/python3";
inline const char* kRclone = "rclone";
inline const char* kApache = "apache2 with mod_dav (Debian's apache2: /usr/sbin/apache2, htpasswd)";

// User "u"; the password is "p" unless given.
std::expected<ServerProcess, std::string> start_pyftpd(const fs::path& root, std::optional<int> bytes_per_second = {},
                                                       const std::string& password = "p");
std::expected<ServerProcess, std::string> start_ftp_scripted(const fs::path& log, const std::vector<std::string>& options);
// Forwards to `port` on 127.0.0.1 with the server's bytes slowed to the rate
// (with `both_ways`, the client's too). Stopping it cuts every connection.
std::expected<ServerProcess, std::string> start_slow_proxy(uint16_t port, int bytes_per_second,
                                                           bool both_ways = false);
// `delay_ms`: the server waits that long before each answer.
std::expected<ServerProcess, std::string> start_http_scripted(const fs::path& body, bool endless = false,
                                                              int delay_ms = 0);
// With the script's own options ("--answer", "PROPFIND=200", "--redirect", "301", ...).
std::expected<ServerProcess, std::string> start_http_scripted(const fs::path& body,
                                                              const std::vector<std::string>& options);
// rclone serve webdav --user u --pass p; HTTPS when a certificate is given.
std::expected<ServerProcess, std::string> start_rclone_webdav(const fs::path& root, const fs::path& scratch,
                                                              const std::vector<std::string>& extra = {},
                                                              const std::string& password = "p");

// Apache 2.4 with mod_dav and mod_dav_fs serving `root` under a
// configuration of its own in `scratch`: basic authentication (user "u"),
// and the folder-address redirect of mod_dir that Debian turns on. Run as
// root, it runs as nobody and still reads and writes the test's files.
bool apache_available();
std::expected<ServerProcess, std::string> start_apache_webdav(const fs::path& root, const fs::path& scratch,
                                                              const std::string& password = "p");

// The WebDAV servers the suite runs against.
enum class DavServer { Rclone, Apache };
const char* dav_server_name(DavServer server);
std::optional<std::string> dav_server_missing(DavServer server);
std::expected<ServerProcess, std::string> start_dav_server(DavServer server, const fs::path& root,
                                                           const fs::path& scratch);

quillmoor::RemoteConnection local_connection(quillmoor::RemoteProtocol protocol, uint16_t port,
                                             std::string password = "p");

// Sends `message` once `bytes` has passed `threshold` (the transfer is under
// way); gives up after 20 s, which the test then sees as a missing cancel.
class SendWhenMoving {
 public:
  SendWhenMoving(quillmoor::ByteCounter bytes, uint64_t threshold, quillops::Sender<quillops::OpControl> sender,
                 quillops::OpControl message);
  ~SendWhenMoving();

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::vector<std::string> folder_names(const fs::path& dir);

// Debian's vsftpd, the second FTP peer: anonymous with every right, starting
// in `root`; configuration and empty folder in `scratch`. Its sessions run
// as the user who started it (so a test's own files are the server's), and
// such a session cannot be shut in a chroot: server paths are real paths,
// `root` among them. It needs root, which the suite runs as under CI.
inline const char* kVsftpd = "vsftpd (/usr/sbin/vsftpd, run as root)";
inline const char* kVsftpdUser = "anonymous";
// Empty when it can run here; else what is missing (kVsftpd), or why it
// cannot run.
std::optional<std::string> vsftpd_missing();
std::expected<ServerProcess, std::string> start_vsftpd(const fs::path& root, const fs::path& scratch,
                                                       std::optional<int> bytes_per_second = {});

}  // namespace qmtest

// SSH servers of the SFTP tests: rclone's SFTP server, and OpenSSH's sshd on
// a high port with a configuration, host key and login of the test's own.
#pragma once

#include <unistd.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "server_process.h"

namespace qmtest {

inline const char* kSshd = "OpenSSH sshd (/usr/sbin/sshd, run as root)";
inline const char* kSshKeygen = "ssh-keygen";

// ssh-keygen -t <type> into `path` (and path.pub).
std::expected<void, std::string> make_host_key(const fs::path& path, const std::string& type = "ed25519");

// Runs a program, returns its exit code and its standard output and error.
struct ProgramRun {
  int code = -1;
  std::string output;
};
ProgramRun run_program(const std::vector<std::string>& argv);

// User "u"; the password is "p" unless given.
std::expected<ServerProcess, std::string> start_rclone_sftp(const fs::path& root, const fs::path& scratch,
                                                            const fs::path& host_key, const std::string& password = "p");

// The first folder above `path` that other users cannot enter, if any.
std::optional<std::string> folder_a_login_cannot_enter(const fs::path& path);

// A login of its own for sshd's password check, removed again with the
// object. Only root can create one. Its home must sit where any user can
// reach it: TempDir(TempDir::OutsideCheckout{}).
class SshLogin {
 public:
  static std::expected<std::unique_ptr<SshLogin>, std::string> create(const fs::path& home);
  ~SshLogin();
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

 private:
  SshLogin(std::string user, std::string password) : user_(std::move(user)), password_(std::move(password)) {}
  std::string user_, password_;
};

bool sshd_available();

// sshd checks passwords against a login of the system's, which only root can
// create: a normal user's run skips these tests for that reason, not for a
// missing package.
inline const char* kSshdNeedsRoot =
    "OpenSSH sshd tests need root (they create a login of their own for sshd's password check): "
    "run them as root, e.g. `sudo make test`";
#define QM_REQUIRE_SSHD()                                          \
  do {                                                             \
    if (::geteuid() != 0) GTEST_SKIP() << ::qmtest::kSshdNeedsRoot; \
    QM_REQUIRE_PEER(::qmtest::sshd_available(), ::qmtest::kSshd);  \
  } while (0)

struct SshdOptions {
  bool sftp_subsystem = true;
  // The subsystem's program instead of OpenSSH's own SFTP server.
  std::optional<std::string> sftp_command;
  // Also lets OpenSSH's own client in with this public key (benchmarks).
  std::optional<fs::path> authorized_keys;
  // false: MaxSessions 0, every session channel refused.
  bool sessions = true;
};

std::expected<ServerProcess, std::string> start_sshd(const fs::path& scratch, const fs::path& host_key,
                                                     const std::string& user, const SshdOptions& options = {});

}  // namespace qmtest

// SFTP (version 3) over an SSH session of libssh: password login only, the
// server key checked against our own known_hosts before the password goes
// out, every wait on the server bounded.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "remote/remote_model.h"
#include "remote/remote_timeouts.h"

namespace quillmoor {

struct SftpSettings {
  // The program's known_hosts file when absent.
  std::optional<fs::path> known_hosts_file;
  // connect: TCP and key exchange; read: each reply to a request (login,
  // channel, SFTP); request: a whole listing; listing_max_bytes: its size.
  RemoteTimeouts timeouts{std::chrono::milliseconds(30'000), std::chrono::milliseconds(10'000),
                          std::chrono::milliseconds(120'000), 64ull << 20};
};

class SftpBackend;

// Connects, checks the server key (asking `prompt` about a new or changed
// one; without it only recorded keys pass), logs in with the password and
// starts the SFTP session.
std::expected<std::unique_ptr<SftpBackend>, std::string> sftp_connect_blocking(const RemoteConnection& connection,
                                                                               HostKeyCallback prompt,
                                                                               const SftpSettings& settings = {});

class SftpBackend : public RemoteBackend {
 public:
  ~SftpBackend() override;
  std::expected<std::vector<RemoteEntry>, std::string> list(const std::string& path) override;
  std::expected<void, std::string> make_dir(const std::string& path) override;
  std::expected<void, std::string> remove_file(const std::string& path) override;
  std::expected<void, std::string> remove_dir(const std::string& path) override;
  std::expected<void, std::string> rename(const std::string& from, const std::string& to) override;
  TransferResult download(const std::string& source, const fs::path& destination, const ByteCounter& bytes,
                          const SharedJobControl& control) override;
  TransferResult upload(const fs::path& source, const std::string& destination, const ByteCounter& bytes,
                        const SharedJobControl& control) override;
  std::expected<void, std::string> remove_recursive(const std::string& path, bool is_dir) override;

  // Whether the server announced fsync@openssh.com (uploads then ask for it).
  bool server_fsync() const;

  struct State;

 private:
  friend std::expected<std::unique_ptr<SftpBackend>, std::string> sftp_connect_blocking(const RemoteConnection&,
                                                                                        HostKeyCallback,
                                                                                        const SftpSettings&);
  explicit SftpBackend(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace quillmoor

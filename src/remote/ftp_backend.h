// FTP (RFC 959) through libcurl: one logged-in control connection per
// back-end, passive data connections to the control connection's own peer,
// binary transfers, full server paths (the working folder never changes).
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "remote/remote_model.h"
#include "remote/remote_timeouts.h"

namespace quillmoor {

class FtpBackend;

// Logs in with the connection's host, port, user name and password.
std::expected<std::unique_ptr<FtpBackend>, std::string> ftp_connect(const RemoteConnection& connection,
                                                                    const RemoteTimeouts& timeouts = {});

class FtpBackend : public RemoteBackend {
 public:
  ~FtpBackend() override;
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

  struct State;

 private:
  friend std::expected<std::unique_ptr<FtpBackend>, std::string> ftp_connect(const RemoteConnection&,
                                                                             const RemoteTimeouts&);
  explicit FtpBackend(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace quillmoor

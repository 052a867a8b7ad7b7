// WebDAV over HTTP or HTTPS through libcurl: one request per operation on a
// connection kept between requests, Basic authentication on every request,
// certificates always checked.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "remote/remote_model.h"
#include "remote/remote_timeouts.h"

namespace quillmoor {

class WebDavBackend;

// Builds the back-end and lists the connection's root folder as a test.
// Server certificates are checked against the system's store; `ca_file`,
// which only the tests give, replaces the store with the authorities in
// that file. The host name is checked either way.
std::expected<std::unique_ptr<WebDavBackend>, std::string> webdav_connect(const RemoteConnection& connection,
                                                                          const RemoteTimeouts& timeouts = {},
                                                                          const std::filesystem::path& ca_file = {});

// base_url + the path with every piece between '/' percent-encoded.
std::string webdav_url(std::string_view base_url, std::string_view remote_path);

class WebDavBackend : public RemoteBackend {
 public:
  ~WebDavBackend() override;
  std::expected<std::vector<RemoteEntry>, std::string> list(const std::string& path) override;
  std::expected<void, std::string> make_dir(const std::string& path) override;
  std::expected<void, std::string> remove_file(const std::string& path) override;
  std::expected<void, std::string> remove_dir(const std::string& path) override;
  std::expected<void, std::string> rename(const std::string& from, const std::string& to) override;
  TransferResult download(const std::string& source, const fs::path& destination, const ByteCounter& bytes,
                          const SharedJobControl& control) override;
  TransferResult upload(const fs::path& source, const std::string& destination, const ByteCounter& bytes,
                        const SharedJobControl& control) override;
  // The server deletes a collection with everything below it.
  std::expected<void, std::string> remove_recursive(const std::string& path, bool is_dir) override;

  const std::string& base_url() const;

  struct State;

 private:
  friend std::expected<std::unique_ptr<WebDavBackend>, std::string> webdav_connect(const RemoteConnection&,
                                                                                   const RemoteTimeouts&,
                                                                                   const std::filesystem::path&);
  explicit WebDavBackend(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace quillmoor

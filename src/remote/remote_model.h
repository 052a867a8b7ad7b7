// The records every remote feature shares, and the interface each protocol's
// back-end implements. No back-end lives here.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/config_enums.h"
#include "entries/entry_time.h"
#include "quillops/operation.h"
#include "remote/transfer_control.h"

namespace quillmoor {

namespace fs = std::filesystem;

// "FTP", "SFTP", "WebDAV".
std::string_view protocol_display_name(RemoteProtocol protocol);
// "ftp", "sftp", "webdav": the word of location prefixes and short URLs.
std::string_view protocol_location_word(RemoteProtocol protocol);
// 21, 22, 443.
uint16_t protocol_default_port(RemoteProtocol protocol);

struct RemoteConnection {
  std::string host;
  std::string username;
  std::string password;  // memory only; never written out by this record
  std::string root_path;
  uint16_t port = 0;
  bool insecure_http = false;
  RemoteProtocol protocol = RemoteProtocol::Sftp;

  RemoteConnection clone() const { return *this; }
};

struct RemoteEntry {
  std::string name;  // the entry's own name, as the server sent it
  uint64_t size = 0;
  std::optional<FileTime> modified;
  bool is_dir = false;
  // A symbolic link: the fields above describe what it points to where the
  // server could say (a link that leads nowhere keeps its own). Walks that
  // change or copy a tree never go through one into a folder.
  bool is_link = false;
};

namespace transfer {
struct Done {};
struct Cancelled {};
struct Failed {
  std::string message;
  // The local file refused (it could not be read, written or put in place),
  // not the server: the error is named by the local path.
  bool local = false;
};
}  // namespace transfer
using TransferResult = std::variant<transfer::Done, transfer::Cancelled, transfer::Failed>;

namespace host_key {
struct NewKey {
  std::string key_type;
  std::string fingerprint;
};
struct ChangedKey {
  std::string key_type;
  std::string known_fingerprint;
  std::string received_fingerprint;
};
}  // namespace host_key
using HostKeyPrompt = std::variant<host_key::NewKey, host_key::ChangedKey>;

// Called from any thread; true refuses the key. May block until answered.
using HostKeyCallback = std::shared_ptr<std::function<bool(const HostKeyPrompt&)>>;

// A connected remote file system. Server paths use '/' as separator. Each
// call blocks until the server answers; one thread at a time.
class RemoteBackend {
 public:
  virtual ~RemoteBackend() = default;
  virtual std::expected<std::vector<RemoteEntry>, std::string> list(const std::string& path) = 0;
  virtual std::expected<void, std::string> make_dir(const std::string& path) = 0;
  virtual std::expected<void, std::string> remove_file(const std::string& path) = 0;
  virtual std::expected<void, std::string> remove_dir(const std::string& path) = 0;
  virtual std::expected<void, std::string> rename(const std::string& from, const std::string& to) = 0;
  virtual TransferResult download(const std::string& source, const fs::path& destination,
                                  const ByteCounter& bytes, const SharedJobControl& control) = 0;
  virtual TransferResult upload(const fs::path& source, const std::string& destination,
                                const ByteCounter& bytes, const SharedJobControl& control) = 0;
  virtual std::expected<void, std::string> remove_recursive(const std::string& path, bool is_dir) = 0;
};

// What a remote tab holds. Dropping it closes the connection.
struct RemoteSession {
  RemoteConnection connection;
  fs::path prefix;  // \REMOTE\<word>\<host>_<port>: the server root in tab paths
  std::unique_ptr<RemoteBackend> backend;

  // The server path of a tab path: the root path without its trailing '/',
  // then "/" and each plain name below the prefix; "/" when nothing is left.
  // Never climbs above the root: "." and ".." are skipped.
  std::string remote_path(const fs::path& tab_path) const;
  // scheme://user@host:port/server/path
  std::string url_for_path(const fs::path& tab_path) const;
};

fs::path remote_location_prefix(const RemoteConnection& connection);
// word://host[:port], the port left out when it is the protocol's default.
std::string remote_display_url(const RemoteConnection& connection);
// The error of a folder listing longer than `limit` bytes.
std::string listing_too_large_text(uint64_t limit);

}  // namespace quillmoor

// What a connection attempt started from the connection form tells the
// interface, and the options every connection is opened with.
#pragma once

#include <string>
#include <variant>

#include "remote/remote_model.h"
#include "remote/remote_timeouts.h"
#include "remote/sftp_backend.h"

namespace quillmoor {

namespace connect_event {
struct Connected {
  RemoteSession session;
};
struct Failed {
  std::string message;
};
struct HostKeyQuestion {
  HostKeyPrompt prompt;
};
}  // namespace connect_event

using ConnectEvent = std::variant<connect_event::Connected, connect_event::Failed, connect_event::HostKeyQuestion>;

// The program's own settings by default; tests point them elsewhere.
struct ConnectOptions {
  RemoteTimeouts timeouts;  // FTP and WebDAV
  SftpSettings sftp;
};

}  // namespace quillmoor

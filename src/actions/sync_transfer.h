// Transfers of a single file run on the interface thread (opening, editing
// and sending back a server file): nobody can cancel them, so the control
// channel stays open and empty until the transfer returns.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "actions/action_failure.h"
#include "quillops/operation.h"
#include "remote/remote_model.h"

namespace quillmoor {

struct SyncTransferHandle {
  SharedJobControl control;
  quillops::Sender<quillops::OpControl> sender;  // kept, never sent on
};
SyncTransferHandle new_shared_channel();

// Connects (no host-key question: an unknown SFTP key is refused) and
// downloads `remote_path` into `target`; the connection is dropped after.
std::expected<void, ActionFailure> fetch_remote_file(const RemoteConnection& connection,
                                                     const std::string& remote_path, const fs::path& target);

// Connects and uploads `source` to `remote_path`; the error text, "Canceled"
// for a transfer reported as cancelled.
std::expected<void, std::string> send_file_to_server(const RemoteConnection& connection, const fs::path& source,
                                                     const std::string& remote_path);

}  // namespace quillmoor

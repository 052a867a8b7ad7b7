/*
 * Runs one download or upload to its end and turns the transfer result into an error or success.
 * Both functions connect with a clone of the connection, make a control channel that stays local
 * to the call, and block until the backend returns. They differ in the error: a download gives a
 * title and a detail, an upload only the text.
 */
#include "actions/sync_transfer.h"

#include "connect/remote_connect.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

std::string canceled_text() { return tr("Canceled", "Annule"); }

}  // namespace

// The sender travels with the control so that the channel stays open as long as the handle lives.
// Keeping only the control would destroy the sender on return.
SyncTransferHandle new_shared_channel() {
  auto [sender, receiver] = quillops::channel<quillops::OpControl>();
  return SyncTransferHandle{make_job_control(std::move(receiver)), std::move(sender)};
}

std::expected<void, ActionFailure> fetch_remote_file(const RemoteConnection& connection,
                                                     const std::string& remote_path, const fs::path& target) {
  auto backend = connect_remote(connection.clone());
  if (!backend) return std::unexpected(ActionFailure{tr("Cannot connect", "Connexion impossible"), backend.error()});
  // The handle must stay a named local until the download returns, because it owns the sending
  // end.
  SyncTransferHandle handle = new_shared_channel();
  TransferResult result = (*backend)->download(remote_path, target, make_byte_counter(), handle.control);
  const std::string title = tr("Cannot download", "Telechargement impossible");
  // Cancelled and Failed are the two results treated as errors; any other alternative counts as
  // success.
  if (std::holds_alternative<transfer::Cancelled>(result)) return std::unexpected(ActionFailure{title, canceled_text()});
  if (auto* failed = std::get_if<transfer::Failed>(&result)) return std::unexpected(ActionFailure{title, failed->message});
  return {};
}

std::expected<void, std::string> send_file_to_server(const RemoteConnection& connection, const fs::path& source,
                                                     const std::string& remote_path) {
  auto backend = connect_remote(connection.clone());
  if (!backend) return std::unexpected(backend.error());
  SyncTransferHandle handle = new_shared_channel();
  TransferResult result = (*backend)->upload(source, remote_path, make_byte_counter(), handle.control);
  if (std::holds_alternative<transfer::Cancelled>(result)) return std::unexpected(canceled_text());
  if (auto* failed = std::get_if<transfer::Failed>(&result)) return std::unexpected(failed->message);
  return {};
}

}  // namespace quillmoor

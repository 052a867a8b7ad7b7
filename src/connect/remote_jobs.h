// The queued remote jobs: deletion, upload and download. Each opens its own
// connection on its own thread without asking anything (an unknown SFTP key
// ends the job), plans its whole tree first, then works item by item with
// cancel and pause honoured between items and inside each file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "connect/connect_event.h"
#include "quillops/operation.h"
#include "remote/remote_model.h"

namespace quillmoor {

struct RemoteDeleteItem {
  std::string remote_path;
  bool is_dir = false;
  bool operator==(const RemoteDeleteItem&) const = default;
};

// One selected server entry to download, as the listing showed it.
struct DownloadSource {
  std::string remote_path;
  std::string name;
  uint64_t size = 0;  // not used for folders
  bool is_dir = false;
  bool operator==(const DownloadSource&) const = default;
};

// The job bodies, reporting on `progress`; tests call them directly.
void remote_delete_job(RemoteConnection connection, std::vector<RemoteDeleteItem> items,
                       quillops::Sender<quillops::OpProgress> progress,
                       quillops::Receiver<quillops::OpControl> control, ConnectOptions options = {});
void remote_upload_job(RemoteConnection connection, std::vector<fs::path> sources, std::string destination,
                       quillops::Sender<quillops::OpProgress> progress,
                       quillops::Receiver<quillops::OpControl> control, ConnectOptions options = {});
// With `verify`, each file is checked against the ".sha256" the server
// publishes beside it (a local one is written when there is none).
void remote_download_job(RemoteConnection connection, std::vector<DownloadSource> sources, fs::path destination,
                         bool verify, quillops::Sender<quillops::OpProgress> progress,
                         quillops::Receiver<quillops::OpControl> control, ConnectOptions options = {});

// Each starts its job on a detached thread of its own ("suppression-distante",
// "envoi", "telechargement"). Titles: "Remote deletion", "Upload in progress",
// "Download in progress".
quillops::OperationHandle start_remote_delete(RemoteConnection connection, std::vector<RemoteDeleteItem> items,
                                              ConnectOptions options = {});
quillops::OperationHandle start_remote_upload(RemoteConnection connection, std::vector<fs::path> sources,
                                              std::string destination, ConnectOptions options = {});
quillops::OperationHandle start_remote_download(RemoteConnection connection, std::vector<DownloadSource> sources,
                                                fs::path destination, bool verify, ConnectOptions options = {});

}  // namespace quillmoor

// Downloads as queued jobs: each connects on its own thread without asking
// anything (an unknown SFTP key ends the job), plans the tree, then fetches
// file by file with cancel and pause honoured inside each file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "connect/connect_event.h"
#include "quillops/operation.h"
#include "remote/remote_model.h"

namespace quillmoor {

struct RemoteDownloadItem {
  std::string server_path;
  std::string name;
  bool is_dir = false;
};

// The job thread's body, reporting on `progress`.
void remote_download_job(RemoteConnection connection, std::vector<RemoteDownloadItem> items, fs::path destination,
                         quillops::Sender<quillops::OpProgress> progress,
                         quillops::Receiver<quillops::OpControl> control, ConnectOptions options = {});

// Starts the job on a thread of its own; titled "Download in progress".
quillops::OperationHandle start_remote_download(RemoteConnection connection, std::vector<RemoteDownloadItem> items,
                                                fs::path destination, ConnectOptions options = {});

// Sends local files and folders (recursively) into `server_folder`.
void remote_upload_job(RemoteConnection connection, std::vector<fs::path> sources, std::string server_folder,
                       quillops::Sender<quillops::OpProgress> progress,
                       quillops::Receiver<quillops::OpControl> control, ConnectOptions options = {});
// Titled "Upload in progress".
quillops::OperationHandle start_remote_upload(RemoteConnection connection, std::vector<fs::path> sources,
                                              std::string server_folder, ConnectOptions options = {});

}  // namespace quillmoor

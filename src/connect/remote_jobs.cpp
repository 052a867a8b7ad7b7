#include "connect/remote_jobs.h"

#include <thread>

#include "connect/remote_connect.h"
#include "remote/transfer_control.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

namespace progress = quillops::progress;

struct PlannedFile {
  std::string server_path;
  fs::path local;
  uint64_t size = 0;
};

struct DownloadPlan {
  std::vector<fs::path> folders;
  std::vector<PlannedFile> files;
};

// Names from a server become one plain local name, never a path.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void plan_folder(RemoteBackend& backend, const std::string& server_path, const fs::path& local, DownloadPlan& plan,
                 const quillops::Sender<quillops::OpProgress>& progress, uint64_t& errors) {
  plan.folders.push_back(local);
  auto rows = backend.list(server_path);
  if (!rows) {
    ++errors;
    progress.send(progress::ItemError{local, rows.error()});
    return;
  }
  for (const RemoteEntry& e : *rows) {
    if (!plain_name(e.name)) continue;
    const std::string child = server_path == "/" ? "/" + e.name : server_path + "/" + e.name;
    if (e.is_dir) plan_folder(backend, child, local / e.name, plan, progress, errors);
    else plan.files.push_back({child, local / e.name, e.size});
  }
}

}  // namespace

void remote_download_job(RemoteConnection connection, std::vector<RemoteDownloadItem> items, fs::path destination,
                         quillops::Sender<quillops::OpProgress> progress,
                         quillops::Receiver<quillops::OpControl> control, ConnectOptions options) {
  SharedJobControl job = make_job_control(std::move(control));
  auto backend = connect_remote(connection, options);
  if (!backend) {
    progress.send(progress::ItemError{destination, tr("Could not connect: ", "Connexion impossible : ") +
                                                       backend.error()});
    progress.send(progress::Finished{0, 1});
    return;
  }
  uint64_t errors = 0, done = 0;
  DownloadPlan plan;
  for (const RemoteDownloadItem& item : items) {
    if (!plain_name(item.name)) continue;
    if (item.is_dir) plan_folder(**backend, item.server_path, destination / item.name, plan, progress, errors);
    else plan.files.push_back({item.server_path, destination / item.name, 0});
  }
  uint64_t bytes_total = 0;
  for (const PlannedFile& f : plan.files) bytes_total += f.size;
  progress.send(progress::Started{plan.files.size(), bytes_total});
  for (const fs::path& folder : plan.folders) {
    std::error_code ec;
    fs::create_directories(folder, ec);
  }
  ByteCounter bytes = make_byte_counter();
  for (const PlannedFile& f : plan.files) {
    TransferResult r = (*backend)->download(f.server_path, f.local, bytes, job);
    if (std::holds_alternative<transfer::Cancelled>(r)) {
      progress.send(progress::Cancelled{});
      return;
    }
    if (auto* failed = std::get_if<transfer::Failed>(&r)) {
      ++errors;
      progress.send(progress::ItemError{f.local, failed->message});
    } else {
      ++done;
    }
    progress.send(progress::Progress{f.local, done, plan.files.size(), bytes->load(), bytes_total});
  }
  progress.send(progress::Finished{done, errors});
}

quillops::OperationHandle start_remote_download(RemoteConnection connection, std::vector<RemoteDownloadItem> items,
                                                fs::path destination, ConnectOptions options) {
  auto [handle, ends] = quillops::make_operation_channels(tr("Download in progress", "Telechargement en cours"));
  std::thread([connection = std::move(connection), items = std::move(items), destination = std::move(destination),
               progress = std::move(ends.progress), control = std::move(ends.control),
               options = std::move(options)]() mutable {
    remote_download_job(std::move(connection), std::move(items), std::move(destination), std::move(progress),
                        std::move(control), std::move(options));
  }).detach();
  return std::move(handle);
}

namespace {

std::string server_child(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

struct UploadPlan {
  std::vector<std::string> folders;
  std::vector<std::pair<fs::path, std::string>> files;
  uint64_t bytes = 0;
};

void plan_upload(const fs::path& local, const std::string& server, UploadPlan& plan) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(local, ec);
  if (fs::is_directory(st)) {
    plan.folders.push_back(server);
    for (const auto& child : fs::directory_iterator(local, ec))
      plan_upload(child.path(), server_child(server, child.path().filename().string()), plan);
  } else if (fs::is_regular_file(st)) {
    plan.bytes += fs::file_size(local, ec);
    plan.files.emplace_back(local, server);
  }
}

}  // namespace

void remote_upload_job(RemoteConnection connection, std::vector<fs::path> sources, std::string server_folder,
                       quillops::Sender<quillops::OpProgress> progress,
                       quillops::Receiver<quillops::OpControl> control, ConnectOptions options) {
  SharedJobControl job = make_job_control(std::move(control));
  auto backend = connect_remote(connection, options);
  if (!backend) {
    progress.send(progress::ItemError{fs::path(server_folder), tr("Could not connect: ", "Connexion impossible : ") +
                                                                  backend.error()});
    progress.send(progress::Finished{0, 1});
    return;
  }
  UploadPlan plan;
  for (const fs::path& s : sources) plan_upload(s, server_child(server_folder, s.filename().string()), plan);
  progress.send(progress::Started{plan.files.size(), plan.bytes});
  uint64_t done = 0, errors = 0;
  for (const std::string& folder : plan.folders) (void)(*backend)->make_dir(folder);  // may exist already
  ByteCounter bytes = make_byte_counter();
  for (const auto& [local, server] : plan.files) {
    TransferResult r = (*backend)->upload(local, server, bytes, job);
    if (std::holds_alternative<transfer::Cancelled>(r)) {
      progress.send(progress::Cancelled{});
      return;
    }
    if (auto* failed = std::get_if<transfer::Failed>(&r)) {
      ++errors;
      progress.send(progress::ItemError{local, failed->message});
    } else {
      ++done;
    }
    progress.send(progress::Progress{local, done, plan.files.size(), bytes->load(), plan.bytes});
  }
  progress.send(progress::Finished{done, errors});
}

quillops::OperationHandle start_remote_upload(RemoteConnection connection, std::vector<fs::path> sources,
                                              std::string server_folder, ConnectOptions options) {
  auto [handle, ends] = quillops::make_operation_channels(tr("Upload in progress", "Envoi en cours"));
  std::thread([connection = std::move(connection), sources = std::move(sources),
               server_folder = std::move(server_folder), progress = std::move(ends.progress),
               control = std::move(ends.control), options = std::move(options)]() mutable {
    remote_upload_job(std::move(connection), std::move(sources), std::move(server_folder), std::move(progress),
                      std::move(control), std::move(options));
  }).detach();
  return std::move(handle);
}

}  // namespace quillmoor

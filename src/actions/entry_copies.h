// Making the local copy of an entry of a server or archive tab, for opening
// it or editing it. Everything runs on the calling thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "actions/action_failure.h"
#include "actions/temp_copies.h"
#include "archive/archive_types.h"
#include "remote/remote_model.h"

namespace quillmoor {

// An entry of an archive tab: the archive file and the entry's inner name.
struct ArchiveEntryRef {
  fs::path archive_path;
  std::string inner_name;
  std::string name;  // the entry's own name
};
ArchiveEntryRef archive_entry_ref(const ArchiveLocation& archive, const fs::path& tab_path);

// A file of a server tab, with a copy of the tab's connection.
struct ServerFileRef {
  RemoteConnection connection;
  std::string remote_path;
  std::string url;
  std::string name;
};
ServerFileRef server_file_ref(const RemoteSession& session, const fs::path& tab_path);

// The entry extracted and written to its copy; "Cannot extract" or "Cannot
// write temporary file" on failure.
std::expected<fs::path, ActionFailure> copy_archive_entry(const ArchiveEntryRef& entry, const TempCopies& copies,
                                                          CopyPurpose purpose);

// The file downloaded to its copy; "Cannot connect" or "Cannot download" on
// failure.
std::expected<fs::path, ActionFailure> copy_server_file(const ServerFileRef& file, const TempCopies& copies,
                                                        CopyPurpose purpose);

}  // namespace quillmoor

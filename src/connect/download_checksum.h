// The check of a downloaded file against the ".sha256" the server publishes
// beside it; a local ".sha256" is written when the server has none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "remote/remote_model.h"

namespace quillmoor {

struct ChecksumStep {
  bool cancelled = false;               // the job was cancelled during the fetch
  std::optional<std::string> message;   // one item error, if any
  bool sidecar_placed = false;          // the local ".sha256" is now the job's own
};

// "x.sha256": a checksum file, the digest of the file beside it; it is
// moved as it is, never checked against a ".sha256" of its own.
bool is_checksum_sidecar_name(std::string_view name);

// The published file is fetched into a hidden sibling first, so a failed or
// cancelled fetch never touches an existing local ".sha256"; it takes the
// local name only when it holds a digest. A file the server publishes no
// digest for is done without a message: its local ".sha256" is written.
ChecksumStep check_downloaded_file(RemoteBackend& backend, const std::string& remote_path, const fs::path& local_path,
                                   const SharedJobControl& control);

}  // namespace quillmoor

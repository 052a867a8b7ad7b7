// The check of a downloaded file against the ".sha256" the server publishes
// beside it; a local ".sha256" is written when the server has none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "remote/remote_model.h"

namespace quillmoor {

struct ChecksumStep {
  bool cancelled = false;               // the job was cancelled during the fetch
  std::optional<std::string> message;   // one item error, if any
};

// The published file is fetched into a hidden sibling first, so a failed or
// cancelled fetch never touches an existing local ".sha256"; it takes the
// local name only when it holds a digest. A file checked against nothing is
// reported as not verified.
ChecksumStep check_downloaded_file(RemoteBackend& backend, const std::string& remote_path, const fs::path& local_path,
                                   const SharedJobControl& control);

}  // namespace quillmoor

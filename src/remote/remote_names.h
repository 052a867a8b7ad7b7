// Server names on their way into paths. A listing sets apart every name that
// cannot be one path component, so nothing joins it to a path; recursive work
// that meets one refuses with a text of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "remote/remote_model.h"

namespace quillmoor {

// A listing as the back-ends hand it on: "." and ".." are skipped, a name
// with '/', '\' or NUL (or an empty one) goes to `refused`.
struct ServerListing {
  std::vector<RemoteEntry> entries;
  std::vector<std::string> refused;
  void add(RemoteEntry entry);
};

// folder + "/" + name, without a doubled "/".
std::string child_server_path(std::string_view folder, std::string_view name);

// The server listed `name` in `folder`.
std::string unsafe_name_text(std::string_view folder, std::string_view name);
// A folder tree deeper than any real one: the server keeps inventing levels.
std::string tree_too_deep_text(std::string_view folder);

}  // namespace quillmoor

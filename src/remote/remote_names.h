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

// An upload is written under a hidden name of its own in the destination's
// folder and renamed over the destination once complete: the server's old
// file stays whole until then, and a cut upload leaves nothing under the
// real name.
std::string upload_temp_path(std::string_view destination);
// The texts of an upload whose new content could not be put in place.
std::string upload_not_placed_text(std::string_view destination, std::string_view why);
// Something already has the name a new folder or a rename asks for.
std::string name_taken_text(std::string_view path);
// The server listed a folder that it may not read (vsftpd answers such a
// listing with the folder's own line).
std::string listing_refused_text(std::string_view folder);

}  // namespace quillmoor

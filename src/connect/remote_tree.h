// The plans of the upload and download jobs: every folder and file of the
// sources, in the order they are worked through, built before the first
// transfer so the totals are exact.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "remote/remote_model.h"

namespace quillmoor {

struct TransferItem {
  std::string remote_path;
  fs::path local_path;
  uint64_t size = 0;  // 0 for a folder
  bool is_dir = false;
  std::string refused;  // not empty: an item error, nothing is transferred
};

// folder + "/" + name, without a doubled "/".
std::string remote_child_path(std::string_view folder, std::string_view name);
// The folder of an absolute server path ("/" for one at the top) and its last name.
std::string remote_parent_path(std::string_view path);
std::string remote_last_name(std::string_view path);

// A name from a server that may be joined to a local path: one plain
// component, and no ':' either.
bool downloadable_name(std::string_view name);

// Appends `local` (read through links) and, for a folder, everything below
// it, entries sorted by name. A folder already on the walk's own path (a link
// back to an ancestor) is planned but not entered again.
void collect_local_tree(const fs::path& local, const std::string& remote, std::vector<TransferItem>& plan);

// Appends the server entry and, for a folder, what the server lists below
// it, in the server's order. Names that are not downloadable are left out
// with everything below them; a name with a control character is planned as
// refused (its item error), and so is a link to a folder met below the
// selection (the selected entry itself is followed), and a folder the server
// will not list (with the server's refusal, not as an empty folder); the walk stops
// going deeper after kMaxRemoteDepth levels, so an endless tree ends.
inline constexpr int kMaxRemoteDepth = 64;
void collect_remote_tree(RemoteBackend& backend, const std::string& remote, const fs::path& local, bool is_dir,
                         uint64_t size, std::vector<TransferItem>& plan);

}  // namespace quillmoor

// The desktop trash (freedesktop.org Trash standard, version 1.0): move an item
// into the trash of its own file system, list every trash, put an item back.
//
// An item never leaves its file system: when it cannot be renamed into a
// trash there, trashing fails and nothing is copied.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillops/operation.h"

namespace quillops {

namespace fs = std::filesystem;

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when XDG_DATA_HOME is unset
// or not absolute.
fs::path home_trash_dir();

// Moves one item (a link is moved itself) into its trash. Returns the id of
// the new trash item: the path of its .trashinfo file.
std::expected<std::string, std::string> move_to_trash(const fs::path& path);

// Every restorable item of the home trash and of the topdir trashes of the
// mounted file systems. `path` of each entry is left empty. Broken or
// orphaned .trashinfo files are left out.
std::expected<std::vector<RecycleBinEntry>, std::string> list_trash();

// Renames the item back to the place it was deleted from, never replacing
// anything there (missing parent folders are recreated), then removes its
// .trashinfo. Returns where the item now is.
std::expected<fs::path, std::string> restore_from_trash(const RecycleBinEntry& entry);

// The pieces of a .trashinfo file.
struct TrashInfo {
  std::string path;           // decoded bytes of Path=
  std::string deletion_date;  // DeletionDate= as written, may be empty
};

// Percent-encodes every byte except unreserved characters and '/'.
std::string trash_encode_path(std::string_view raw);
// Nothing when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> trash_decode_path(std::string_view encoded);
// Nothing when the [Trash Info] group or a valid Path is missing.
std::optional<TrashInfo> parse_trashinfo(std::string_view text);
std::string format_trashinfo(std::string_view path, std::string_view deletion_date);
// YYYY-MM-DDThh:mm:ss as local time to seconds since the epoch; 0 when unreadable.
int64_t trash_date_to_time(std::string_view deletion_date);

}  // namespace quillops

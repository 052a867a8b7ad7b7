// The per-user folders the program keeps its files in (XDG base directories).
#pragma once

#include <filesystem>
#include <optional>

namespace quillmoor::platform {

namespace fs = std::filesystem;

// $HOME when set (it must be absolute to count), else the passwd entry's folder.
std::optional<fs::path> home_dir();
// Settings and known hosts: $XDG_CONFIG_HOME/quillmoor, default ~/.config/quillmoor.
std::optional<fs::path> roaming_data_dir();
// Logs, crash reports, the marker: $XDG_STATE_HOME/quillmoor, default ~/.local/state/quillmoor.
std::optional<fs::path> local_data_dir();
// The desktop's shared cache: $XDG_CACHE_HOME, default ~/.cache (not ours:
// the freedesktop thumbnails live under it).
std::optional<fs::path> desktop_cache_dir();
// $TMPDIR when absolute, else /tmp. Shared with other users: never put files
// straight into it.
fs::path temp_dir();
// A folder only this user can enter: <tmp>/quillmoor-<uid>, created 0700 and
// checked to be a real folder owned by us. When that name is taken by someone
// else, a fresh private folder for this run. Nothing when none can be made.
std::optional<fs::path> private_temp_dir();

}  // namespace quillmoor::platform

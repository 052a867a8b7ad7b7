// The desktop's folder chooser (zenity), for "Extract to...".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillmoor {

namespace fs = std::filesystem;

// Runs the chooser titled `title`, starting in `start` when given, and waits
// for it; the chosen folder, or none when it was cancelled, printed nothing
// or could not be started.
std::optional<fs::path> pick_folder(const std::string& title, const fs::path& start);

}  // namespace quillmoor

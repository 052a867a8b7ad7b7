// The desktop's file and folder choosers (zenity), as the argv that
// platform::DialogRuns runs while the window goes on drawing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

namespace fs = std::filesystem;

// The folder chooser titled `title`, starting in `start` when given.
std::vector<std::string> folder_picker_argv(const std::string& title, const fs::path& start);
// The save-file chooser titled `title`, proposing `name` in `folder`.
std::vector<std::string> save_file_dialog_argv(const std::string& title, const fs::path& folder, const std::string& name);
// A chooser's answer as a path; none when it was cancelled.
std::optional<fs::path> chosen_path(const std::optional<std::string>& answer);

}  // namespace quillmoor

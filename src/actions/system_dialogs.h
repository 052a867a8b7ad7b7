// The desktop's file and folder choosers (zenity), as the argv that
// platform::DialogRuns runs while the window goes on drawing. The chooser
// takes only UTF-8: a proposed path that is not shows U+FFFD for its other
// bytes, and the answer is mapped back onto them.
#pragma once

#include <expected>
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
// The same for a chooser started on `proposed` (the start folder, or the
// folder joined with the proposed name): what the user left of it keeps its
// bytes. An answer that keeps a stand-in of them away from its place cannot
// be told: the error says so.
std::expected<std::optional<fs::path>, std::string> meant_path(const std::optional<std::string>& answer,
                                                               const fs::path& proposed);

}  // namespace quillmoor

#include "actions/system_dialogs.h"

namespace quillmoor {

std::vector<std::string> folder_picker_argv(const std::string& title, const fs::path& start) {
  std::vector<std::string> argv{"zenity", "--file-selection", "--directory", "--title=" + title};
  if (!start.empty()) argv.push_back("--filename=" + (start / "").string());
  return argv;
}

std::vector<std::string> save_file_dialog_argv(const std::string& title, const fs::path& folder, const std::string& name) {
  return {"zenity", "--file-selection", "--save", "--title=" + title, "--filename=" + (folder / name).string()};
}

std::optional<fs::path> chosen_path(const std::optional<std::string>& answer) {
  if (!answer) return std::nullopt;
  return fs::path(*answer);
}

}  // namespace quillmoor

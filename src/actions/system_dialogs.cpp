#include "actions/folder_picker.h"

#include <vector>

#include "platform/spawn.h"

namespace quillmoor {

std::optional<fs::path> pick_folder(const std::string& title, const fs::path& start) {
  std::vector<std::string> argv{"zenity", "--file-selection", "--directory", "--title=" + title};
  if (!start.empty()) argv.push_back("--filename=" + (start / "").string());
  auto run = platform::run_and_capture(argv);
  if (!run || run->exit_code != 0) return std::nullopt;
  std::string out = run->out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty()) return std::nullopt;
  return fs::path(out);
}

}  // namespace quillmoor

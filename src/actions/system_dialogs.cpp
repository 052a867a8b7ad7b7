/*
 * Builds the command lines of the desktop choosers and turns their answers back into paths.
 * Proposed paths go out through name_as_utf8, and meant_path reverses that with the same proposed
 * path, so the caller must keep it until the answer comes.
 */
#include "actions/system_dialogs.h"

#include "text/lang.h"
#include "text/name_as_utf8.h"

namespace quillmoor {

std::vector<std::string> folder_picker_argv(const std::string& title, const fs::path& start) {
  std::vector<std::string> argv{"zenity", "--file-selection", "--directory", "--title=" + title};
  // Joining with an empty name adds a final slash, "/home/a" becoming "/home/a/", so the chooser
  // starts inside the folder instead of selecting it in its parent.
  if (!start.empty()) argv.push_back("--filename=" + name_as_utf8((start / "").native()));
  return argv;
}

std::vector<std::string> save_file_dialog_argv(const std::string& title, const fs::path& folder, const std::string& name) {
  return {"zenity", "--file-selection", "--save", "--title=" + title,
          "--filename=" + name_as_utf8((folder / name).native())};
}

std::optional<fs::path> chosen_path(const std::optional<std::string>& answer) {
  if (!answer) return std::nullopt;
  return fs::path(*answer);
}

// There are three outcomes to tell apart: an error, a value holding no path when the chooser was
// cancelled, and a value holding the path. Testing only for an error would take a cancel for a
// choice.
std::expected<std::optional<fs::path>, std::string> meant_path(const std::optional<std::string>& answer,
                                                               const fs::path& proposed) {
  if (!answer) return std::optional<fs::path>();
  std::optional<std::string> meant = name_given_back(proposed.native(), *answer);
  if (!meant)
    return std::unexpected(std::string(
        tr("The name keeps a \xEF\xBF\xBD that stands for characters that cannot be shown, away from their place: "
           "type the name again without it.",
           "Le nom garde un \xEF\xBF\xBD qui remplace des caracteres impossibles a afficher, hors de leur place : "
           "retapez le nom sans lui.")));
  return std::optional<fs::path>(fs::path(*meant));
}

}  // namespace quillmoor

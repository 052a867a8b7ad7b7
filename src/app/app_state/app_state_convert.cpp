// The image convert dialog of the main window and the conversion job.
#include "actions/system_dialogs.h"
#include "app/app_state/app_state.h"
#include "app/convert_dialog/convert_dialog_window.h"
#include "convert/image_convert.h"
#include "entries/paths.h"

namespace quillmoor {

// Gives nothing when the other pane's active tab is not local, so a server or archive path is
// never offered as a folder to write to.
std::optional<fs::path> AppState::other_pane_local_folder() {
  Tab& tab = active_tab(other_side(active_side));
  if (!tab.is_local()) return std::nullopt;
  return tab.path;
}

// An empty list leaves a dialog that is already open as it is. Otherwise the whole state is
// replaced, with its settings starting from convert_options, which convert_dialog_step writes back
// when a dialog ends.
void AppState::open_convert_dialog(std::vector<fs::path> paths) {
  if (paths.empty()) return;
  convert_dialog = convert_dialog_state(std::move(paths), convert_options, other_pane_local_folder());
}

void AppState::ask_convert_folder() {
  if (!convert_dialog) return;
  // The answer fills the dialog that asked: one for other images, opened
  // meanwhile, is not it.
  system_dialogs.start("convert-folder", folder_picker_argv(convert_folder_picker_title(), {}),
                       [this, asked_for = convert_dialog->paths](std::optional<std::string> answer) {
                         // The path list is the dialog's identity here: one closed and reopened
                         // for the same images in the same order still takes the answer.
                         if (auto chosen = chosen_path(answer); chosen && convert_dialog && convert_dialog->paths == asked_for)
                           convert_dialog->settings.folder_text = chosen->native();
                       });
}

void AppState::convert_dialog_step(const ThemePalette& p, bool escape) {
  if (!convert_dialog) return;
  ConvertDialogFrame frame = image_convert_dialog_window(*convert_dialog, p, escape);
  if (frame.browse_requested) ask_convert_folder();
  if (std::holds_alternative<convert_dialog_result::StillOpen>(frame.result)) return;
  // Cancelled or confirmed, the settings are kept for the next dialog.
  convert_options = convert_dialog->settings;
  // The result lives in the local frame, so the confirmed paths and options outlast the dialog
  // dropped here.
  convert_dialog.reset();
  if (auto* confirmed = std::get_if<convert_dialog_result::Confirmed>(&frame.result))
    start_convert_job(std::move(confirmed->paths), std::move(confirmed->options));
}

uint64_t AppState::start_convert_job(std::vector<fs::path> paths, ConvertOptions options) {
  // Volumes and label are worked out first, because the closure below takes paths and options away
  // by move.
  std::vector<std::string> volumes = convert_job_volumes(paths, options);
  std::string label = convert_job_label(paths);
  return enqueue_operation(operations, OperationKind::ConvertImages, std::move(label), std::move(volumes), std::nullopt,
                           [paths = std::move(paths), options = std::move(options)]() mutable {
                             return start_image_convert(std::move(paths), std::move(options));
                           });
}

}  // namespace quillmoor

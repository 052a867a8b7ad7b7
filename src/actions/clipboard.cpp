/*
 * Fills and empties one optional clipboard slot, which the caller owns and both functions take by
 * reference. Copying stores the tab's selected paths with the cut flag. Pasting takes them out and
 * queues a transfer into the tab's folder. Tabs that are not local are turned away in both
 * directions, and the slot stays as it was.
 */
#include "actions/clipboard.h"

#include "actions/file_actions.h"
#include "text/lang.h"
#include "actions/transfer_rules.h"

namespace quillmoor {

void clipboard_copy(std::optional<PaneClipboard>& clipboard, const Tab& tab, bool cut, FileActionSink& sink) {
  if (!tab.is_local()) {
    sink.set_status(tr("Clipboard not supported for remote/archive locations (use Copy, F5)",
                       "Presse-papiers non pris en charge pour les emplacements distants/archives (utilisez Copier, F5)"));
    return;
  }
  std::vector<std::filesystem::path> selection = tab.selected_paths();
  // An empty selection keeps the earlier content and sets no status.
  if (selection.empty()) return;
  clipboard = PaneClipboard{std::move(selection), cut};
  sink.set_status(cut ? tr("Cut to clipboard", "Coupe dans le presse-papiers")
                      : tr("Copied to clipboard", "Copie dans le presse-papiers"));
}

void paste_clipboard(std::optional<PaneClipboard>& clipboard, const Tab& tab, OperationsQueue& queue,
                     bool verify_after_copy, FileActionSink& sink) {
  if (!clipboard) return;
  if (!tab.is_local()) {
    sink.report_error(not_allowed_title(),
                      tr("Clipboard not supported for remote/archive locations. Use Copy (F5) between the two panes.",
                         "Presse-papiers non pris en charge pour les emplacements distants/archives. Utilisez Copier "
                         "(F5) entre les deux panneaux."));
    return;  // the content stays for a later paste
  }
  // The slot is emptied before queuing, so a second paste does nothing until the next copy or cut.
  PaneClipboard content = std::move(*clipboard);
  clipboard.reset();
  enqueue_local_transfer(queue, content.cut, std::move(content.paths), tab.path, verify_after_copy);
}

}  // namespace quillmoor

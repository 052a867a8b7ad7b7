#include "actions/zip_selection.h"

#include <fmt/format.h>

#include "actions/batch_rename.h"
#include "actions/dialogs.h"
#include "actions/file_actions.h"
#include "text/lang.h"
#include "diagnostics/log.h"
#include "platform/spawn.h"
#include "actions/transfer_rules.h"
#include "archive/zip_create.h"

namespace quillmoor {

std::string zip_default_name(const std::vector<fs::path>& sources) {
  std::string stem = "archive";
  if (sources.size() == 1) {
    std::string name = batch_rename_current_name(sources.front());
    if (!name.empty()) {
      const size_t dot = name.rfind('.');
      if (name != ".." && dot != std::string::npos && dot != 0) name.resize(dot);
      stem = batch_rename_display_text(name);
    }
  }
  return stem + ".zip";
}

std::optional<fs::path> zenity_save_dialog(const std::string& title, const fs::path& folder, const std::string& name) {
  std::vector<std::string> argv = {"zenity", "--file-selection", "--save", "--title=" + title,
                                   "--filename=" + (folder / name).string()};
  auto run = platform::run_and_capture(argv);
  if (!run) {
    log_write(LogLevel::Warn, "Dialogue d'enregistrement indisponible : " + run.error());
    return std::nullopt;
  }
  if (run->exit_code != 0) return std::nullopt;
  std::string chosen = run->out;
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
  if (chosen.empty()) return std::nullopt;
  return fs::path(chosen);
}

std::optional<uint64_t> compress_selection_to_zip(const Tab& tab, OperationsQueue& queue, FileActionSink& sink,
                                                  const SaveFileDialog& save_dialog) {
  std::vector<fs::path> sources = tab.selected_paths();
  if (sources.empty()) return std::nullopt;
  // The job reads local files: paths of a server or archive tab are not.
  if (!tab.is_local()) {
    sink.report_error(not_allowed_title(), local_only_text());
    return std::nullopt;
  }
  std::optional<fs::path> chosen =
      save_dialog(tr("Create a ZIP archive", "Creer une archive ZIP"), tab.path, zip_default_name(sources));
  if (!chosen) return std::nullopt;
  std::vector<std::string> volumes = volume_list(sources, *chosen);
  std::string label = tr("Compress to ", "Compresser vers ") + path_display_text(*chosen);
  return enqueue_operation(queue, OperationKind::Compress, std::move(label), std::move(volumes), std::nullopt,
                           [sources = std::move(sources), archive = *chosen]() mutable {
                             return start_compress_zip(std::move(sources), std::move(archive));
                           });
}

}  // namespace quillmoor

/*
 * Turns a tab's selection into a queued ZIP job in two steps: zip_destination_ask gathers the
 * sources and a proposed name for the save dialog, then enqueue_zip_selection queues the
 * compression into the archive chosen there.
 */
#include "actions/zip_selection.h"

#include <fmt/format.h>

#include "actions/batch_rename.h"
#include "actions/dialogs.h"
#include "actions/file_actions.h"
#include "text/lang.h"
#include "actions/transfer_rules.h"
#include "archive/zip_create.h"

namespace quillmoor {

std::string zip_default_name(const std::vector<fs::path>& sources) {
  std::string stem = "archive";
  if (sources.size() == 1) {
    std::string name = batch_rename_current_name(sources.front());
    if (!name.empty()) {
      const size_t dot = name.rfind('.');
      // Cuts only the last extension: "notes.tar.gz" becomes "notes.tar", proposed as
      // "notes.tar.zip". A leading dot starts no extension, so ".profile" stays whole, and ".." is
      // kept from shrinking to ".".
      if (name != ".." && dot != std::string::npos && dot != 0) name.resize(dot);
      stem = name;  // the exact bytes: the chooser is shown them and gives them back
    }
  }
  return stem + ".zip";
}

std::optional<ZipDestinationAsk> zip_destination_ask(const Tab& tab, FileActionSink& sink) {
  std::vector<fs::path> sources = tab.selected_paths();
  if (sources.empty()) return std::nullopt;
  // The job reads local files: paths of a server or archive tab are not.
  if (!tab.is_local()) {
    sink.report_error(not_allowed_title(), local_only_text());
    return std::nullopt;
  }
  // Worked out before the sources are moved into the result.
  std::string name = zip_default_name(sources);
  return ZipDestinationAsk{std::move(sources), tr("Create a ZIP archive", "Creer une archive ZIP"), tab.path,
                           std::move(name)};
}

uint64_t enqueue_zip_selection(OperationsQueue& queue, std::vector<fs::path> sources, const fs::path& archive) {
  // Read while the sources are still here: the capture below moves them into the job.
  std::vector<std::string> volumes = volume_list(sources, archive);
  std::string label = tr("Compress to ", "Compresser vers ") + path_display_text(archive);
  return enqueue_operation(queue, OperationKind::Compress, std::move(label), std::move(volumes), std::nullopt,
                           [sources = std::move(sources), archive]() mutable {
                             return start_compress_zip(std::move(sources), std::move(archive));
                           });
}

}  // namespace quillmoor

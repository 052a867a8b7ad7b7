// "Compress selection to ZIP": a file name from the system's save dialog,
// then a queued zip_create job over the selection of the active tab.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "queue/operations_queue.h"
#include "panes/tab.h"

namespace quillmoor {

namespace fs = std::filesystem;

// The file name proposed in the save dialog: "<stem>.zip", "archive.zip" for
// several sources.
std::string zip_default_name(const std::vector<fs::path>& sources);

class FileActionSink;
// What the save dialog is asked for the selection of `tab`: the sources are
// taken now, so the job covers what was selected when the user asked. None
// (and the sink told why, when there is a reason) when nothing is to be done.
struct ZipDestinationAsk {
  std::vector<fs::path> sources;
  std::string title;
  fs::path folder;
  std::string name;
};
std::optional<ZipDestinationAsk> zip_destination_ask(const Tab& tab, FileActionSink& sink);
// The queued job compressing `sources` into `archive`; its queue id.
uint64_t enqueue_zip_selection(OperationsQueue& queue, std::vector<fs::path> sources, const fs::path& archive);

}  // namespace quillmoor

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

// The system's save-file dialog; none when the user cancels.
using SaveFileDialog =
    std::function<std::optional<fs::path>(const std::string& title, const fs::path& folder, const std::string& name)>;
// zenity --file-selection --save, run with an argv.
std::optional<fs::path> zenity_save_dialog(const std::string& title, const fs::path& folder, const std::string& name);

class FileActionSink;
// Blocks while the dialog is open. Returns the queue id of the job, if one was queued.
std::optional<uint64_t> compress_selection_to_zip(const Tab& tab, OperationsQueue& queue, FileActionSink& sink,
                                                  const SaveFileDialog& save_dialog = zenity_save_dialog);

}  // namespace quillmoor

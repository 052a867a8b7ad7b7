// Deleting to the trash or permanently, and restoring from the trash, each
// as a background operation speaking the operation protocol.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "quillops/operation.h"

namespace quillops {

namespace fs = std::filesystem;

// Title "Moving to Recycle Bin" or "Permanent deletion"; runs delete_worker.
OperationHandle start_delete_operation(std::vector<fs::path> paths, bool permanent);
// Title "Restoring from Recycle Bin"; runs restore_worker.
OperationHandle start_restore_operation(std::vector<RecycleBinEntry> entries);

// The workers themselves, run on the starters' threads.
void delete_worker(WorkerEnds ends, std::vector<fs::path> paths, bool permanent);
void restore_worker(WorkerEnds ends, std::vector<RecycleBinEntry> entries);

// Removes a file or link (the link itself), or a real folder with its whole
// contents. A folder is walked without following links and without entering
// another mounted file system; what had to be left in place makes the error.
std::expected<void, std::string> delete_path_permanently(const fs::path& path);

}  // namespace quillops

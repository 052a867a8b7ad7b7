// Extracting a whole ZIP or 7z archive below a destination folder as a
// queued job ("Extract here", "Extract to...").
#pragma once

#include <filesystem>

#include "quillops/operation.h"

namespace quillmoor {

quillops::OperationHandle start_extract_archive(std::filesystem::path archive, std::filesystem::path destination);
void extract_archive_job(std::filesystem::path archive, std::filesystem::path destination,
                         quillops::Sender<quillops::OpProgress> progress,
                         quillops::Receiver<quillops::OpControl> control);

}  // namespace quillmoor

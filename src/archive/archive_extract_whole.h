// Extracting a whole ZIP or 7z archive below a destination folder as a
// queued job ("Extract here", "Extract to...").
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "quillops/operation.h"

namespace quillmoor {

// Test seam: called after each chunk of an entry's data is written.
struct ExtractHooks {
  std::function<void(uint64_t bytes)> after_chunk;
};

quillops::OperationHandle start_extract_archive(std::filesystem::path archive, std::filesystem::path destination);
void extract_archive_job(std::filesystem::path archive, std::filesystem::path destination,
                         quillops::Sender<quillops::OpProgress> progress,
                         quillops::Receiver<quillops::OpControl> control);
void extract_archive_job(std::filesystem::path archive, std::filesystem::path destination,
                         quillops::Sender<quillops::OpProgress> progress,
                         quillops::Receiver<quillops::OpControl> control, const ExtractHooks& hooks);

}  // namespace quillmoor

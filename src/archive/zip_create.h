// Packing a selection of local files and folders into a new ZIP archive as a
// queued job.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "quillops/operation.h"

namespace quillmoor {

class ZipWriter;

struct ZipPlanItem {
  std::filesystem::path source;
  std::string entry_name;  // "/"-separated; a folder's ends in "/"
  bool is_dir = false;
  bool operator==(const ZipPlanItem&) const = default;
};

// Every entry to write, folders walked in the order the file system lists
// them, links not followed, unreadable parts left out silently.
std::vector<ZipPlanItem> plan_zip_entries(const std::vector<std::filesystem::path>& selection);

quillops::OperationHandle start_compress_zip(std::vector<std::filesystem::path> paths, std::filesystem::path archive);

// max_entry_size and after_item exist for tests; the format's limit without
// ZIP64 is the default. after_item runs once an item's Progress is sent.
void compress_zip_job(std::vector<std::filesystem::path> paths, std::filesystem::path archive,
                      quillops::Sender<quillops::OpProgress> progress,
                      quillops::Receiver<quillops::OpControl> control, uint64_t max_entry_size = 0xFFFFFFFFull,
                      const std::function<void(uint64_t done)>& after_item = {});

// Copies an open source file into the entry the writer has begun, in blocks
// of 8 KiB; the number of bytes copied, or the first failure's text.
std::expected<uint64_t, std::string> write_file_into_zip(int source_fd, ZipWriter& writer);

}  // namespace quillmoor

// Extracting the selected rows of an archive tab into a local folder: the
// plan (made on the interface thread) and the queued job that carries it out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/archive_extract_whole.h"
#include "archive/archive_types.h"
#include "quillops/operation.h"

namespace quillmoor {

struct ExtractionItem {
  std::string name;                   // normalised inner name
  std::filesystem::path destination;  // where it is written
  bool is_dir = false;
  // The destination folder of the plan. The job writes below it without
  // following any link; empty: only the last component is protected.
  std::filesystem::path base;
  bool operator==(const ExtractionItem&) const = default;
};

// A selected row as the tab gives it.
struct SelectedArchiveRow {
  std::string inner_name;  // archive_entry_name of the row's tab path
  std::string own_name;    // its name at its level
  bool is_dir = false;
};

// Name -> item, for the items that are files; a later item replaces an
// earlier one of the same name.
using ExtractionIndex = std::unordered_map<std::string, ExtractionItem>;

std::vector<ExtractionItem> plan_archive_extraction(const ArchiveLocation& location,
                                                    const std::vector<SelectedArchiveRow>& rows,
                                                    const std::filesystem::path& destination);
ExtractionIndex index_extraction_plan(const std::vector<ExtractionItem>& items);

quillops::OperationHandle start_extract_selected(std::filesystem::path archive, std::vector<ExtractionItem> items);
void extract_selected_job(std::filesystem::path archive, std::vector<ExtractionItem> items,
                          quillops::Sender<quillops::OpProgress> progress,
                          quillops::Receiver<quillops::OpControl> control);
void extract_selected_job(std::filesystem::path archive, std::vector<ExtractionItem> items,
                          quillops::Sender<quillops::OpProgress> progress,
                          quillops::Receiver<quillops::OpControl> control, const ExtractHooks& hooks);

}  // namespace quillmoor

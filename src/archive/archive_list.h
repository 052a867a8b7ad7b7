// Reads the whole entry list of a ZIP or 7z archive once, for browsing it
// as a folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "archive/archive_types.h"

namespace quillmoor {

// The virtual root for a request number: the single component "\ARCHIVE\<n>".
std::filesystem::path archive_virtual_root(uint64_t request_number);

// ZIP in central-directory order, 7z in file-list order, names normalised,
// empty names left out. Errors are the readers' texts (or the unsupported-format
// text for any other extension).
std::expected<ArchiveLocation, std::string> read_archive_entries(const std::filesystem::path& archive,
                                                                 uint64_t request_number);

}  // namespace quillmoor

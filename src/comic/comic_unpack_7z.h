// Comic archives in 7z (whatever their extension): 7-Zip's own reader, the
// one the archive tabs use, writes the pages into the document's folder.
// libarchive calls some archives 7-Zip writes damaged (filters it does not
// know), so it never reads these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "comic/comic_unpack.h"

namespace quillmoor {

// The 7z signature at the start of a file.
bool starts_as_7z(std::span<const uint8_t> head);

struct SevenZipPagesRun {
  UnpackRun run;  // exit_code 1 when some page could not be read; error says which
  std::vector<std::filesystem::path> files;  // the pages written, in page order
};

// Writes each page entry to FOLDER/<n>.<its extension> (new files, never
// through a link; a page that fails is removed and named in the error) and
// orders them by entry name as unpacked pages are ordered. Stops before a
// page past the limits and, between chunks of data, when `stop` is set.
SevenZipPagesRun unpack_7z_pages(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                 const UnpackLimits& limits);

}  // namespace quillmoor

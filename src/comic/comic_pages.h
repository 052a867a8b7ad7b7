// Which names of a comic archive are pages, and their reading order.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_directory.h"

namespace quillmoor {

// An archive entry name or a path relative to the unpacking folder: not
// under __MACOSX, no leading dot in the file name, one of the 15 page-image
// extensions (case ignored).
bool is_comic_page(std::string_view name);

// Page entries in the archive's directory order: folders, links and entries
// of a method the reader cannot decode are left out; encrypted ones stay.
std::vector<std::string> list_zip_comic_pages(const ZipDirectory& directory);

// Regular files under `folder` (links not followed, unreadable parts
// skipped) that are pages, in the walk's order.
std::vector<std::filesystem::path> list_extracted_comic_pages(const std::filesystem::path& folder);
bool is_extracted_comic_page(const std::filesystem::path& folder, const std::filesystem::path& file);

// Stable natural order of the lower-cased keys.
void sort_zip_pages(std::vector<std::string>& names);
void sort_extracted_pages(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files);

}  // namespace quillmoor

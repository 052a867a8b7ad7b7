// Comic archives that are not ZIP: unpacked by bsdtar into a folder of the
// user's own, one per document.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quillmoor {

// <private temp>/quillmoor_comic/<pid>_<document>: the parents are the
// user's (mode 0700, checked), a leftover of that name is deleted and the
// folder made anew with mode 0700.
std::expected<std::filesystem::path, std::string> make_comic_unpack_folder(uint64_t document_id);

// bsdtar from /usr/bin or an absolute PATH folder; nothing when absent.
std::optional<std::filesystem::path> find_bsdtar();

struct UnpackRun {
  bool started = false;
  int exit_code = -1;
  std::string error;  // why it did not start, else its standard error (trimmed)
};

// bsdtar -xf ARCHIVE -C FOLDER, an argv without a shell, waited for. bsdtar
// refuses ".." components, absolute names and extraction through links.
UnpackRun unpack_with_bsdtar(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace quillmoor

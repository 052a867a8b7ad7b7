// Renames that never replace what stands at the target.
#pragma once

#include <filesystem>
#include <system_error>

namespace quillmoor {

// Renames `from` to `to` and fails with EEXIST rather than replace anything
// at `to`, atomically (renameat2 RENAME_NOREPLACE; link + unlink for a file
// on a file system without it).
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quillmoor

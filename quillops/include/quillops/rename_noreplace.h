// The rename that never replaces what stands at the target, for the library
// and the application alike.
#pragma once

#include <filesystem>
#include <system_error>

namespace quillops {

// Renames `from` (in folder `from_dir`, or AT_FDCWD) to `to` and returns
// EEXIST rather than replace anything there; 0 on success, else the errno.
// renameat2(RENAME_NOREPLACE) where the file system has it.
int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to);

// The same for two paths.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// What rename_no_replace_at does where RENAME_NOREPLACE is missing: anything
// but a folder gets a hard link (which refuses an existing name atomically)
// and loses its old name; a folder, or a file system without hard links,
// gets a rename after a look at the target (only a name created in between
// can still be replaced).
int rename_no_replace_without_flag_at(int from_dir, const char* from, int to_dir, const char* to);

}  // namespace quillops

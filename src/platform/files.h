// File calls the log, the crash reports and the configuration share: every
// open refuses to follow a symbolic link in the last component.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmoor::platform {

namespace fs = std::filesystem;

// Descriptors, -1 on failure with errno set. Async-signal-safe.
int open_append_nofollow(const char* path);
int open_truncate_nofollow(const char* path);
void close_fd(int fd);
// Writes everything, retrying short writes; false on error. Async-signal-safe.
bool write_all(int fd, const void* data, size_t size);
// Reads exactly `size` bytes, retrying short reads; false at the end of the
// stream first or on error. Async-signal-safe.
bool read_all(int fd, void* data, size_t size);

// Creates the folder and its missing parents, new ones with mode 0700 (as the
// XDG rules ask for the base folders).
std::expected<void, std::string> create_private_dirs(const fs::path& dir);

// The whole content of a regular file; a folder or a special file is an error
// (never waited on), and so is a file holding more than `max_bytes`, also
// when it grows past them while being read.
std::expected<std::string, std::string> read_whole_file(const fs::path& path,
                                                        uint64_t max_bytes = UINT64_MAX);
// The same, failing with the errno value of the call that failed (EFBIG past
// `max_bytes`, EISDIR and EINVAL for a folder and a special file).
std::expected<std::string, int> read_whole_file_code(const fs::path& path, uint64_t max_bytes = UINT64_MAX);

// Writes a temporary sibling, syncs it and renames it over `target`, so the
// target holds either the old or the new content, never a part. A symbolic
// link at `target` is kept and its destination replaced.
std::expected<void, std::string> replace_file_atomically(const fs::path& target, std::string_view bytes);

}  // namespace quillmoor::platform

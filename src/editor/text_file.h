// Reading a text file for editing and writing it back without ever leaving a
// half-written file behind.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "editor/text_codec.h"

namespace quillmoor {

namespace fs = std::filesystem;

inline constexpr uint64_t kEditLimitBytes = 8388608;  // 8 MiB

// What the editor compares later to notice a change made by another program.
struct FileStamp {
  uint64_t size = 0;
  int64_t modified_ns = 0;  // last write, nanoseconds since 1970
  bool read_only = false;   // no write permission bit, or the user may not write the file
  bool operator==(const FileStamp&) const = default;
};

struct TextLoaded {
  DecodedText decoded;
  FileStamp stamp;
};
struct TextTooLarge {
  uint64_t size = 0;
};
struct TextBinary {};
struct TextLoadError {
  std::string message;
};

using TextFileLoad = std::variant<TextLoaded, TextTooLarge, TextBinary, TextLoadError>;

TextFileLoad decode_text_file(const fs::path& path);

// Size and last-write time of the file now (following links).
std::expected<FileStamp, std::string> read_file_stamp(const fs::path& path);

// ".", the file name, ".quillmoor-tmp-", the process id, beside the target.
fs::path atomic_save_temp_path(const fs::path& target);

// Writes the bytes to a new hidden sibling (created exclusively, never through
// a link), flushes it to disk and renames it over the target, keeping the
// target's owner and group (where the process may set them) and permission
// bits. A symbolic link is kept and its destination replaced. A file with
// other hard links is written in place (write_file_in_place) so the links
// stay one file. On failure the target is untouched and no temporary is left.
std::expected<void, std::string> save_text_atomically(const fs::path& target, std::string_view bytes);

// The fallback of Save as where no temporary file can be made beside the
// target (a full disk, a folder that takes no new names): writes over the
// file in place. Space is reserved before anything is written, and a write
// that fails part-way puts the old bytes back, so the file is never left
// truncated or half-written by a failure the system reports.
std::expected<void, std::string> write_file_in_place(const fs::path& target, std::string_view bytes);

// Gives the owner the write permission back, other bits kept; false, changing
// nothing, when that fails or the file stays read-only.
bool remove_read_only_attribute(const fs::path& path);

}  // namespace quillmoor

// Turning archive entry names into paths below a destination folder, and
// refusing those that would leave it. Everything here is lexical; the writer
// (archive_safe_write) then refuses links met on the way.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

using RelativeParts = std::vector<std::string>;

// ZIP: none when the name holds a NUL, is absolute, starts with a drive
// ("C:"), or climbs above its start with ".."; otherwise its components
// ("/" and "\" both separate) with "." dropped and ".." taking back the one
// before. A name that comes out empty is refused too.
std::optional<RelativeParts> zip_safe_relative_path(std::string_view stored);

// 7z: "\" becomes "/"; a root, a drive, any ".." component (or nothing left)
// is refused; "." and empty components are skipped.
std::optional<RelativeParts> sevenzip_safe_relative_path(std::string_view stored);

// True for "./", "." and the like: a folder entry that stands for the
// destination folder itself (bsdtar writes one), harmless to "create".
bool names_destination_itself(std::string_view stored);

// The components of target below base, once "." and ".." are resolved in
// both; none unless target lies strictly inside base.
std::optional<RelativeParts> relative_inside(const std::filesystem::path& base, const std::filesystem::path& target);

// base / a / b ... as a path.
std::filesystem::path join_parts(const std::filesystem::path& base, const RelativeParts& parts);

}  // namespace quillmoor

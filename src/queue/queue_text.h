// The display form of paths in queue, journal and undo texts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "text/lang.h"

namespace quillmoor {

// Bytes as valid UTF-8: every invalid sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// A path as the queue's texts show it: valid UTF-8 on one line, its control
// characters (a line feed in a server's name) as "?".
std::string lossy_text(const std::filesystem::path& path);
// A path inside French quotation marks, as undo's messages name the item that failed.
std::string quoted(const std::filesystem::path& path);

}  // namespace quillmoor

/*
 * Turns path bytes into text for display, repairing the UTF-8 before flattening it to one line;
 * the replaced bytes cannot be recovered from the result.
 */
#include "queue/queue_text.h"

#include <fmt/format.h>

#include "entries/paths.h"
#include "text/text_format.h"

namespace quillmoor {

std::string lossy_utf8(std::string_view bytes) { return utf8_lossy(bytes); }
std::string lossy_text(const std::filesystem::path& path) { return one_line_text(lossy_utf8(path.native())); }

std::string quoted(const std::filesystem::path& path) { return fmt::format("\u00ab {} \u00bb", lossy_text(path)); }

}  // namespace quillmoor

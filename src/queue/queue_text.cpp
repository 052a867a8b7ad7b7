#include "queue/queue_text.h"

#include <fmt/format.h>

#include "entries/paths.h"

namespace quillmoor {

std::string lossy_utf8(std::string_view bytes) { return utf8_lossy(bytes); }

std::string quoted(const std::filesystem::path& path) { return fmt::format("\u00ab {} \u00bb", lossy_text(path)); }

}  // namespace quillmoor

#include "queue/queue_text.h"

#include "entries/paths.h"

namespace quillmoor {

std::string lossy_utf8(std::string_view bytes) { return utf8_lossy(bytes); }

}  // namespace quillmoor

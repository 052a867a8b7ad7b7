#include "pane_text.h"

namespace quillmoor {

std::atomic<uint8_t> app_language{0};

}  // namespace quillmoor

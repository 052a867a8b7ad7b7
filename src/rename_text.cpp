#include "rename_text.h"

namespace quillmoor {

// French until the configuration says otherwise, like the default settings.
std::atomic<uint8_t> app_language{0};

}  // namespace quillmoor

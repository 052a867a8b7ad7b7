// Hints to the system about how a block of memory will be used.
#pragma once

#include <cstddef>

namespace quillmoor::platform {

// A large block about to be written whole: backed by huge pages where the
// system has them, and its pages made present in one call rather than one
// fault at a time. Harmless (and nothing) where neither is available.
void prepare_large_buffer(void* data, size_t size);

}  // namespace quillmoor::platform

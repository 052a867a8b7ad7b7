// Hints to the system about how a block of memory will be used.
#pragma once

#include <cstddef>

namespace quillmoor::platform {

// A large buffer about to be filled: back it with huge pages where the
// system allows, so it faults in a few large pages rather than thousands of
// small ones. Harmless (and nothing) otherwise.
void advise_huge_pages(void* data, size_t size);

}  // namespace quillmoor::platform

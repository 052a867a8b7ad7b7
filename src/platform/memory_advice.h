// Hints to the system about how a large block of memory will be used.
#pragma once

#include <cstddef>

namespace quillmoor::platform {

// Asks for transparent huge pages over the whole 2 MiB pages inside the
// block, so that filling it takes a fault per 2 MiB instead of per 4 KiB.
// A hint only: nothing changes when the system declines.
void advise_huge_pages(void* data, size_t bytes);

}  // namespace quillmoor::platform

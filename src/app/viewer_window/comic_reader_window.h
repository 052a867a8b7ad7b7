// The comic reader's body for the host: a bar with the page and book
// controls, then the page fitted into the window.
#pragma once

#include "app/viewer_window/viewer_host.h"

namespace quillmoor {

ViewerBody comic_reader_body();

}  // namespace quillmoor

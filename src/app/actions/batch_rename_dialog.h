// The Batch rename window: the options, a live preview of every new name and
// Apply, which hands the names that change to the host.
#pragma once

#include "app/actions/dialogs.h"

namespace quillmoor {

void batch_rename_window(dialog::BatchRename& d, DialogFrame& frame);
// The window's first width: its widest row whole (points already zoomed).
float batch_rename_first_width();

}  // namespace quillmoor

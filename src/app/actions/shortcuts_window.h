// The Keyboard shortcuts window (F1): the table of the keys, and a way back
// to the About window.
#pragma once

#include "app/actions/dialogs.h"

namespace quillmoor {

// The forty rows of the help table (chrome/shortcuts_help.h).
void shortcuts_window(DialogFrame& frame);

}  // namespace quillmoor

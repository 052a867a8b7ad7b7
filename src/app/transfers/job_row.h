// One record of the expanded queue panel: its title line with the controls
// of its state, and the lines that show that state.
#pragma once

#include "app/kit/theme.h"
#include "app/kit/transfers_controls.h"
#include "queue/operations_queue.h"
#include "queue/operations_queue_requests.h"

namespace quillmoor {

// Draws in the current layout; `right` is the screen x of the row's right
// edge (where the title line's controls end).
void ops_queue_job_row(const QueuedOperation& op, const ThemePalette& p, QueuePanelOutput& out, Instant now,
                       float right, ShownControls* shown = nullptr);

}  // namespace quillmoor

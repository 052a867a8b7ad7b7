// The two views of the operations queue at the bottom of the main window: the
// compact transfers bar ("ops_bar") and the expanded queue panel
// ("ops_queue"). Each draws from the queue, changes nothing in it, and
// records the clicks (and the conflict name typed) in its output, which the
// caller applies after drawing with apply_transfers_bar_output /
// apply_queue_panel_output.
#pragma once

#include <optional>

#include "app/kit/theme.h"
#include "app/kit/transfers_controls.h"
#include "queue/operations_queue.h"
#include "queue/operations_queue_requests.h"

namespace quillmoor {

// Draws nothing for an empty queue. Otherwise a child "ops_bar" at the
// cursor, as wide as the space left and transfers_bar_height(n) high, or
// `height` pixels when the window has less room (its blocks then scroll);
// the caller places the cursor at the bottom of the window. Times come from
// queue.now().
void draw_transfers_bar(const OperationsQueue& queue, const ThemePalette& p, TransfersBarOutput& out,
                        ShownControls* shown, std::optional<float> height);
inline void draw_transfers_bar(const OperationsQueue& queue, const ThemePalette& p, TransfersBarOutput& out,
                               ShownControls* shown = nullptr) {
  draw_transfers_bar(queue, p, out, shown, std::nullopt);
}

// Draws nothing for an empty queue. Otherwise a child "ops_queue" of
// queue_panel_height(n), or `height` pixels: header, job rows (which
// scroll), footer.
void draw_ops_queue_panel(const OperationsQueue& queue, const ThemePalette& p, QueuePanelOutput& out,
                          ShownControls* shown, std::optional<float> height);
inline void draw_ops_queue_panel(const OperationsQueue& queue, const ThemePalette& p, QueuePanelOutput& out,
                                 ShownControls* shown = nullptr) {
  draw_ops_queue_panel(queue, p, out, shown, std::nullopt);
}

}  // namespace quillmoor

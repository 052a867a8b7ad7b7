// The compare and synchronise window, drawn from CompareState; what the user
// asked for comes back in CompareRequests.
#pragma once

#include <string>

#include "app/kit/theme.h"
#include "app/kit/transfers_controls.h"
#include "compare/compare_state.h"

namespace quillmoor {

// The whole window ("Comparer / Synchroniser"), every frame while the state
// exists. `shown`, when given, receives the buttons and action cells drawn.
void show_compare_window(CompareState& state, CompareRequests& requests, const ThemePalette& p,
                         ShownControls* shown = nullptr);

// The footer's message and whether it is an error, a success or neither.
std::string compare_footer_text(CompareState& state);

}  // namespace quillmoor

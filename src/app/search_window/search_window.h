// The search window: fields, progress and the hits, drawn from SearchState;
// what the user asked for comes back in SearchRequests.
#pragma once

#include "app/kit/theme.h"
#include "app/kit/transfers_controls.h"
#include "search/search_state.h"

namespace quillmoor {

// The whole window ("Rechercher"), every frame while the state exists.
// `shown`, when given, receives the buttons and result rows drawn.
void show_search_window(SearchState& state, SearchRequests& requests, const ThemePalette& p,
                        ShownControls* shown = nullptr);

// The result count line shown beside the Search button; empty before the
// first search and after one that examined nothing.
std::string search_status_text(const SearchState& state);

}  // namespace quillmoor

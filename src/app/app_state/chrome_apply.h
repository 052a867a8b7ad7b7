// Carries out what the chrome panels returned in a frame.
#pragma once

#include "app/chrome/chrome.h"

namespace quillmoor {

class AppState;

void apply_toolbar_actions(AppState& app, const ToolbarActions& actions);
void apply_session_bar_actions(AppState& app, const SessionBarActions& actions);
void apply_sidebar_action(AppState& app, const SidebarAction& action);

}  // namespace quillmoor

// The buttons of each pane's path toolbar as data: which command each one
// stands for (its icon, key hint and availability come from it), its
// tooltip and where it goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "chrome/shortcut_table.h"
#include "pane_view/pane_actions.h"
#include "text/lang.h"

namespace quillmoor {

struct PaneToolbarButton {
  ToolbarButton button;
  Command command;
  const char* tip_en;  // "{}": the other pane's word
  const char* tip_fr;
  bool wide_only = false;         // shown only in a wide pane
  bool separator_before = false;
};

// Left to right.
std::vector<PaneToolbarButton> pane_toolbar_buttons();
// The tooltip with the other pane's word ("right" / "droit") and the key.
std::string pane_toolbar_tooltip(const PaneToolbarButton& button, std::string_view other_pane_word, Lang lang);

}  // namespace quillmoor

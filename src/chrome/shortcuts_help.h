// The keyboard-shortcuts help as data: its forty rows in their order, each
// key text written from the bindings of the commands it describes.
#pragma once

#include <string>
#include <vector>

#include "chrome/commands.h"
#include "chrome/shortcut_table.h"
#include "text/lang.h"

namespace quillmoor {

struct ShortcutHelpLine {
  std::string key;
  std::string text;
  std::vector<Command> commands;  // what its keys run (none: the mouse or a viewer)
};

// All forty, in display order, in `lang`: the window shows every one.
std::vector<ShortcutHelpLine> shortcut_help_table(Lang lang);

}  // namespace quillmoor

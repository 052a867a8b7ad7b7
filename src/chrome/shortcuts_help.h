// The keyboard-shortcuts help as data: its forty rows in their order, each
// key text written from the bindings of the commands it describes, and which
// rows describe what this build does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chrome/commands.h"
#include "chrome/shortcut_table.h"
#include "text/lang.h"

namespace quillmoor {

struct ShortcutHelpLine {
  std::string key;
  std::string text;
  std::vector<Command> commands;    // what its keys run (none: the mouse or a viewer)
  std::optional<Feature> feature;   // a row about a part of the program beyond its commands
  bool available = true;            // every command and part it names is in this build
};

// All forty, in display order, in `lang`.
std::vector<ShortcutHelpLine> shortcut_help_table(Lang lang);
// The rows the window shows: those that are available.
std::vector<ShortcutHelpLine> shortcut_help_lines(Lang lang);

}  // namespace quillmoor

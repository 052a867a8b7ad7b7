// The legend of the function-key bar as data: the keys of seven commands,
// each with its short name.
#pragma once

#include <string>
#include <vector>

#include "chrome/shortcut_table.h"
#include "text/lang.h"

namespace quillmoor {

struct LegendEntry {
  std::string key;   // "F8", "Ctrl M"
  std::string name;  // "Recycle bin"
  Command command;
};

// In legend order. The key is the command's function key when it has one
// (F8 rather than Del), else its first key, written with a space.
std::vector<LegendEntry> function_key_legend(Lang lang);

}  // namespace quillmoor

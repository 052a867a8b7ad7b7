// Key indices the window-layer tests give ImGui's keys (io.KeyMap) and press
// (io.KeysDown), and the modifier sets of the shortcut table.
#pragma once

#include "chrome/shortcut_table.h"

namespace qmtest::keys {

inline constexpr int kBackspace = 8, kTab = 9, kEnter = 13, kEnd = 14, kEscape = 15, kA = 16;
inline constexpr quillmoor::Mods none{}, ctrl{.ctrl = true}, ctrl_shift{.ctrl = true, .shift = true};

}  // namespace qmtest::keys

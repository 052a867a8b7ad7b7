// The Keyboard shortcuts window (F1): a fixed table of the keys, and a way
// back to the About window.
#pragma once

#include <span>
#include <string_view>

#include "app/actions/dialogs.h"

namespace quillmoor {

struct ShortcutRow {
  std::string_view key_en, key_fr, text_en, text_fr;
};
// The forty rows, in display order.
std::span<const ShortcutRow> shortcut_rows();

void shortcuts_window(DialogFrame& frame);

}  // namespace quillmoor

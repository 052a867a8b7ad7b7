// How a key is written for the user: "Ctrl+Shift+S" / "Ctrl+Maj+S", "Del" /
// "Suppr", or "Alt F7" where a legend joins with a space. Every caption of a
// command's key comes from its binding, never from a text of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chrome/shortcut_table.h"
#include "text/lang.h"

namespace quillmoor {

enum class KeyJoin : uint8_t { Plus, Space };

std::string_view key_name(Key key, Lang lang);
// Ctrl, Shift, Alt, then the key.
std::string key_caption(Mods mods, Key key, Lang lang, KeyJoin join = KeyJoin::Plus);
// The modifiers alone, each followed by the join ("Ctrl+", "Ctrl ").
std::string modifiers_caption(Mods mods, Lang lang, KeyJoin join = KeyJoin::Plus);

// The caption of the command's first key (command_bindings); none without one.
std::optional<std::string> command_key_caption(Command command, Lang lang, KeyJoin join = KeyJoin::Plus);
// The key of session slot `slot` (0 to 8): "Ctrl+Shift+1"; none beyond them.
std::optional<std::string> session_slot_key_caption(size_t slot, Lang lang);
// "text (key)", or the text alone for a command without a key.
std::string with_key_hint(std::string_view text, Command command, Lang lang);

}  // namespace quillmoor

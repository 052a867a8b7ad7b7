/*
 * Writes keys as text in two steps: modifiers_caption gives the prefix and key_name the key, and
 * key_caption joins them. The functions that start from a command first look up its bindings in
 * the shortcut tables, so captions follow those tables, and the order of rows there decides which
 * of several keys is shown.
 */
#include "chrome/key_caption.h"

namespace quillmoor {

// Without a default label the compiler can warn when a new Key has no name; the return after the
// switch covers values outside the enumeration. The views refer to literals.
std::string_view key_name(Key key, Lang lang) {
  const bool en = lang == Lang::En;
  switch (key) {
    case Key::None: return "";
    case Key::Tab: return "Tab";
    case Key::Left: return en ? "Left" : "Gauche";
    case Key::Right: return en ? "Right" : "Droite";
    case Key::Up: return en ? "Up" : "Haut";
    case Key::Down: return en ? "Down" : "Bas";
    case Key::PageUp: return "PageUp";
    case Key::PageDown: return "PageDown";
    case Key::Home: return en ? "Home" : "Debut";
    case Key::End: return en ? "End" : "Fin";
    case Key::Space: return en ? "Space" : "Espace";
    case Key::Insert: return en ? "Insert" : "Inser";
    case Key::Enter: return en ? "Enter" : "Entree";
    case Key::Backspace: return en ? "Backspace" : "Retour arriere";
    case Key::Delete: return en ? "Del" : "Suppr";
    case Key::Escape: return en ? "Escape" : "Echap";
    case Key::F1: return "F1";
    case Key::F2: return "F2";
    case Key::F3: return "F3";
    case Key::F4: return "F4";
    case Key::F5: return "F5";
    case Key::F6: return "F6";
    case Key::F7: return "F7";
    case Key::F8: return "F8";
    case Key::F9: return "F9";
    case Key::F10: return "F10";
    case Key::A: return "A";
    case Key::C: return "C";
    case Key::D: return "D";
    case Key::F: return "F";
    case Key::G: return "G";
    case Key::H: return "H";
    case Key::K: return "K";
    case Key::L: return "L";
    case Key::M: return "M";
    case Key::N: return "N";
    case Key::R: return "R";
    case Key::S: return "S";
    case Key::T: return "T";
    case Key::V: return "V";
    case Key::W: return "W";
    case Key::X: return "X";
    case Key::Z: return "Z";
    case Key::Digit0: return "0";
    case Key::Digit1: return "1";
    case Key::Digit2: return "2";
    case Key::Digit3: return "3";
    case Key::Digit4: return "4";
    case Key::Digit5: return "5";
    case Key::Digit6: return "6";
    case Key::Digit7: return "7";
    case Key::Digit8: return "8";
    case Key::Digit9: return "9";
    case Key::Plus: return "+";
    case Key::Equals: return "=";
    case Key::Minus: return "\u2212";  // the minus sign, not a hyphen
  }
  return "";
}

// The separator follows the last modifier too, so a key name can be appended directly: Ctrl and
// Shift in French give "Ctrl+Maj+". Without modifiers the text is empty and the key stands alone.
std::string modifiers_caption(Mods mods, Lang lang, KeyJoin join) {
  const char sep = join == KeyJoin::Plus ? '+' : ' ';
  std::string out;
  auto add = [&](std::string_view name) {
    out += name;
    out += sep;
  };
  if (mods.ctrl) add("Ctrl");
  if (mods.shift) add(lang == Lang::En ? "Shift" : "Maj");
  if (mods.alt) add("Alt");
  return out;
}

std::string key_caption(Mods mods, Key key, Lang lang, KeyJoin join) {
  return modifiers_caption(mods, lang, join) + std::string(key_name(key, lang));
}

// DeleteToTrash reads "Del" because its Delete row stands before its F8 row; reordering rows in
// the tables changes what the user reads.
std::optional<std::string> command_key_caption(Command command, Lang lang, KeyJoin join) {
  const std::vector<ChainRow> keys = command_bindings(command);
  if (keys.empty()) return std::nullopt;
  return key_caption(keys.front().mods, keys.front().key, lang, join);
}

// All nine slots share one command, so command_key_caption would give the first slot's key for any
// of them; the row's slot number has to be compared.
std::optional<std::string> session_slot_key_caption(size_t slot, Lang lang) {
  for (const ChainRow& row : command_bindings(Command::SessionSlot))
    if (row.slot == slot) return key_caption(row.mods, row.key, lang);
  return std::nullopt;
}

// Refresh, for example, gives "Refresh (Ctrl+R)".
std::string with_key_hint(std::string_view text, Command command, Lang lang) {
  std::string out(text);
  if (auto key = command_key_caption(command, lang)) out += " (" + *key + ")";
  return out;
}

}  // namespace quillmoor

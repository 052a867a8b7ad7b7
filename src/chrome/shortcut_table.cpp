/*
 * Matches a list of key presses against ordered tables and removes what it matches, so a press
 * taken by one row is gone for later rows and later callers. active_key_group tells which handler
 * the keys belong to, while run_shortcut_chain and zoom_shortcut turn presses into commands. Both
 * tables also feed command_bindings, so the keys shown to the user are the keys that work.
 */
#include "chrome/shortcut_table.h"

#include <algorithm>

#include "text/utf8.h"

namespace quillmoor {

// Ctrl has to agree exactly, but extra Shift or Alt is tolerated: Shift+F5 matches a plain F5 row,
// Ctrl+F5 does not. Tables must therefore list the row with more modifiers first.
bool shortcut_matches(const PressedKey& press, Mods required, Key key) {
  if (press.key != key) return false;
  if (required.alt && !press.mods.alt) return false;
  if (required.shift && !press.mods.shift) return false;
  return press.mods.ctrl == required.ctrl;
}

// Removes every matching press, not just the first, and counts auto-repeats as presses.
bool consume_shortcut(std::vector<PressedKey>& presses, Mods required, Key key) {
  auto gone = std::remove_if(presses.begin(), presses.end(),
                             [&](const PressedKey& p) { return shortcut_matches(p, required, key); });
  bool found = gone != presses.end();
  presses.erase(gone, presses.end());
  return found;
}

namespace {
// Tells a fresh press from auto-repeats of a held key, so the caller can decide whether repeats
// should run the command.
enum class Found { Nothing, RepeatsOnly, Press };
Found consume_presses(std::vector<PressedKey>& presses, Mods required, Key key) {
  Found found = Found::Nothing;
  // One fresh press outranks any number of repeats, in whatever order they come. The predicate
  // captures by reference, so found survives the algorithm copying it.
  std::erase_if(presses, [&](const PressedKey& p) {
    if (!shortcut_matches(p, required, key)) return false;
    if (!p.repeat) found = Found::Press;
    else if (found == Found::Nothing) found = Found::RepeatsOnly;
    return true;
  });
  return found;
}
}  // namespace

// Repeats are removed even when the answer is false, so a held key does not leak to a later
// handler.
bool consume_first_press(std::vector<PressedKey>& presses, Mods required, Key key) {
  return consume_presses(presses, required, key) == Found::Press;
}

// Holding the key must not start another copy, move, paste, undo or opening. New commands repeat
// unless they are added here.
bool command_repeats_while_held(Command command) {
  switch (command) {
    case Command::CopyToOther: case Command::MoveToOther: case Command::ClipboardPaste: case Command::Undo:
    case Command::OpenCursor: case Command::EnterCursor:
      return false;
    default:
      return true;
  }
}

// Ignores modifiers and leaves the press in the list.
bool key_pressed(const std::vector<PressedKey>& presses, Key key) {
  return std::any_of(presses.begin(), presses.end(), [&](const PressedKey& p) { return p.key == key; });
}

// Zoom in has two rows; the Plus row stands first and so supplies the caption.
const std::vector<ChainRow>& zoom_shortcut_rows() {
  constexpr Mods ctrl{.ctrl = true};
  static const std::vector<ChainRow> rows = {
      {ctrl, Key::Digit0, Command::ActualSize},
      {ctrl, Key::Plus, Command::ZoomIn},
      {ctrl, Key::Equals, Command::ZoomIn},
      {ctrl, Key::Minus, Command::ZoomOut},
  };
  return rows;
}

// Stops at the first row that matches, so presses for later zoom rows stay in the list.
std::optional<Command> zoom_shortcut(std::vector<PressedKey>& presses) {
  for (const ChainRow& row : zoom_shortcut_rows()) {
    const Found found = consume_presses(presses, row.mods, row.key);
    if (found == Found::Press || (found == Found::RepeatsOnly && command_repeats_while_held(row.command)))
      return row.command;
    if (found != Found::Nothing) return std::nullopt;
  }
  return std::nullopt;
}

// The order is the priority: with the editor open over the palette, the result is Editor.
KeyGroup active_key_group(const FocusState& f) {
  if (f.editor_open) return KeyGroup::Editor;
  if (f.convert_dialog_open) return KeyGroup::Nothing;
  if (f.quick_preview_open) return KeyGroup::PreviewEscape;
  if (f.palette_open || f.modal_dialog_shown || f.text_field_focused) return KeyGroup::PaletteOrFocus;
  return KeyGroup::MainChain;
}

// Built once, on the first call. The last number in a row is its exclusive group: after one row of
// a group has matched, the others are skipped in that run. Rows without it are independent.
const std::vector<ChainRow>& main_shortcut_chain() {
  static const std::vector<ChainRow> rows = [] {
    constexpr Mods none{}, ctrl{.ctrl = true}, shift{.shift = true}, alt{.alt = true},
        ctrl_shift{.ctrl = true, .shift = true};
    using C = Command;
    std::vector<ChainRow> r = {
        {ctrl_shift, Key::Tab, C::PrevTab, 0, 1},
        {ctrl, Key::Tab, C::NextTab, 0, 1},
        {none, Key::Tab, C::SwitchSide, 0, 1},
        {ctrl, Key::T, C::DuplicateTab},
        {ctrl, Key::W, C::CloseTab},
    };
    // Depends on the digit keys being consecutive in Key: d = 1 gives Digit1 and slot 0, d = 9
    // gives Digit9 and slot 8.
    for (uint8_t d = 1; d <= 9; ++d)
      r.push_back({ctrl_shift, static_cast<Key>(static_cast<int>(Key::Digit0) + d), C::SessionSlot,
                   static_cast<uint8_t>(d - 1)});
    // Shift+Delete has to stand before Delete: the plain row accepts Shift as well, and in the
    // other order would take the press and send the files to the recycle bin. The same goes for
    // Alt+Left before Left, Shift+F4 before F4 and Alt+F7 before F7.
    std::vector<ChainRow> rest = {
        {alt, Key::Left, C::GoBack},
        {alt, Key::Right, C::GoForward},
        {none, Key::Backspace, C::Backspace},
        {none, Key::Left, C::GoUp},
        {none, Key::Right, C::EnterCursor},
        {none, Key::Down, C::CursorDown},
        {none, Key::Up, C::CursorUp},
        {none, Key::PageDown, C::PageDown},
        {none, Key::PageUp, C::PageUp},
        {none, Key::Home, C::CursorHome},
        {none, Key::End, C::CursorEnd},
        {none, Key::Space, C::ToggleSelect, 0, 2},
        {none, Key::Insert, C::ToggleSelect, 0, 2},
        {none, Key::Enter, C::OpenCursor},
        {none, Key::F2, C::Rename},
        {ctrl, Key::M, C::BatchRename},
        {ctrl, Key::Z, C::Undo},
        {ctrl_shift, Key::S, C::CompareWindow},
        {ctrl_shift, Key::D, C::DiskUsage},
        {ctrl, Key::N, C::ConnectForm},
        {ctrl, Key::K, C::CommandPalette},
        {none, Key::F3, C::QuickView},
        {shift, Key::F4, C::NewFileThenEdit, 0, 3},
        {none, Key::F4, C::EditSelected, 0, 3},
        {none, Key::F5, C::CopyToOther},
        {none, Key::F6, C::MoveToOther},
        {alt, Key::F7, C::SearchWindow, 0, 4},
        {none, Key::F7, C::NewFolder, 0, 4},
        {shift, Key::Delete, C::DeletePermanent, 0, 5},
        {none, Key::Delete, C::DeleteToTrash, 0, 5},
        {none, Key::F8, C::DeleteToTrash, 0, 5},
        {none, Key::F9, C::ToggleSidebar},
        {none, Key::F10, C::ToggleOpsQueue},
        {none, Key::F1, C::ShortcutsHelp},
        {ctrl, Key::A, C::SelectAll},
        {ctrl, Key::C, C::ClipboardCopy},
        {ctrl, Key::X, C::ClipboardCut},
        {ctrl, Key::V, C::ClipboardPaste},
        {ctrl, Key::R, C::Refresh},
        {ctrl, Key::H, C::ToggleHidden},
        {ctrl, Key::L, C::FocusPath},
        {none, Key::Escape, C::ClearFilter},
        {ctrl, Key::F, C::StartFilter},
    };
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
  }();
  return rows;
}

// One call can return several commands, in table order and not in the order the keys were pressed.
std::vector<ShortcutHit> run_shortcut_chain(std::vector<PressedKey>& presses) {
  std::vector<ShortcutHit> hits;
  std::vector<uint8_t> matched_groups;
  for (const ChainRow& row : main_shortcut_chain()) {
    // Delete and F8 arriving together give a single DeleteToTrash; the F8 press stays in the list.
    if (row.exclusive && std::ranges::find(matched_groups, row.exclusive) != matched_groups.end()) continue;
    const Found found = consume_presses(presses, row.mods, row.key);
    if (found == Found::Nothing) continue;
    if (row.exclusive) matched_groups.push_back(row.exclusive);
    // By now the presses are gone, so a held F5 gives no second copy and no later row sees it
    // either.
    if (found == Found::Press || command_repeats_while_held(row.command)) hits.push_back({row.command, row.slot});
  }
  return hits;
}

// Zoom rows come before the chain, and callers treat the first result as the command's main key.
std::vector<ChainRow> command_bindings(Command command) {
  std::vector<ChainRow> rows;
  for (const auto* table : {&zoom_shortcut_rows(), &main_shortcut_chain()})
    for (const ChainRow& row : *table)
      if (row.command == command) rows.push_back(row);
  return rows;
}

// White space is dropped inside the text as well as around it: "my doc" becomes "mydoc".
std::string filter_text_from(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts)
    for (size_t i = 0; i < t.size();) {
      const size_t start = i;
      // Decoding moves i to the next character, so start to i are the original bytes, copied
      // unchanged.
      const char32_t c = decode_utf8_at(t, i);
      // The C0 and C1 controls, DEL and every Unicode white space.
      if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_white_space(c)) continue;
      out.append(t, start, i - start);
    }
  return out;
}

}  // namespace quillmoor

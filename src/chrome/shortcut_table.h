// Keyboard shortcuts of the main window as data: this frame's key presses,
// the matching rule, the fixed testing order of the shortcut chain and the
// choice of which group of keys is live. No window, no ImGui.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

enum class Key : uint8_t {
  None, Tab, Left, Right, Up, Down, PageUp, PageDown, Home, End, Space, Insert, Enter, Backspace,
  Delete, Escape, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10,
  A, C, D, F, G, H, K, L, M, N, R, S, T, V, W, X, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  Plus, Equals, Minus,
};

struct Mods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool operator==(const Mods&) const = default;
};

struct PressedKey {
  Key key = Key::None;
  Mods mods;
  bool repeat = false;  // made by the key's auto-repeat while it is held
  bool operator==(const PressedKey&) const = default;
};

// What the window collected in one frame, in event order.
struct FrameInput {
  std::vector<PressedKey> presses;
  std::vector<std::string> texts;
};

// Same key; every Alt and Shift the shortcut names held (extra ones are
// ignored); Ctrl held exactly when the shortcut names it.
bool shortcut_matches(const PressedKey& press, Mods required, Key key);
// Removes every matching press; true when there was one.
bool consume_shortcut(std::vector<PressedKey>& presses, Mods required, Key key);
// Removes every matching press, auto-repeats included; true only when one of
// them was a real press: a held key acts once.
bool consume_first_press(std::vector<PressedKey>& presses, Mods required, Key key);
// A press of `key` with any modifiers; consumes nothing.
bool key_pressed(const std::vector<PressedKey>& presses, Key key);
inline bool escape_pressed(const std::vector<PressedKey>& presses) { return key_pressed(presses, Key::Escape); }
inline bool arrow_up_pressed(const std::vector<PressedKey>& presses) { return key_pressed(presses, Key::Up); }
inline bool arrow_down_pressed(const std::vector<PressedKey>& presses) { return key_pressed(presses, Key::Down); }

// Which keys are live this frame, first that applies.
struct FocusState {
  bool editor_open = false;
  bool convert_dialog_open = false;
  bool quick_preview_open = false;
  bool palette_open = false;
  bool modal_dialog_shown = false;
  bool text_field_focused = false;
};
enum class KeyGroup : uint8_t { Editor, Nothing, PreviewEscape, PaletteOrFocus, MainChain };
KeyGroup active_key_group(const FocusState& focus);

// Everything the keys, the palette and the toolbars can ask for. The main
// chain's commands come first in its order; the zoom keys' and those only the
// palette offers follow.
enum class Command : uint8_t {
  PrevTab, NextTab, SwitchSide, DuplicateTab, CloseTab, SessionSlot, GoBack, GoForward, Backspace,
  GoUp, EnterCursor, CursorDown, CursorUp, PageDown, PageUp, CursorHome, CursorEnd, ToggleSelect,
  OpenCursor, Rename, BatchRename, Undo, CompareWindow, DiskUsage, ConnectForm, CommandPalette,
  QuickView, NewFileThenEdit, EditSelected, CopyToOther, MoveToOther, SearchWindow, NewFolder,
  DeletePermanent, DeleteToTrash, ToggleSidebar, ToggleOpsQueue, ShortcutsHelp, SelectAll,
  ClipboardCopy, ClipboardCut, ClipboardPaste, Refresh, ToggleHidden, FocusPath, ClearFilter,
  StartFilter,
  ZoomIn, ZoomOut, ActualSize,
  NewFile, CompressToZip, OperationsJournal, SaveLayout, TogglePin, OpenDiagnosticLog,
};
inline constexpr size_t kCommandCount = static_cast<size_t>(Command::OpenDiagnosticLog) + 1;

struct ShortcutHit {
  Command command;
  uint8_t slot = 0;  // SessionSlot: 0..8
  bool operator==(const ShortcutHit&) const = default;
};

struct ChainRow {
  Mods mods;
  Key key;
  Command command;
  uint8_t slot = 0;
  // Rows sharing a non-zero group: only the first that matches is tested
  // and acts; later rows of the group are skipped.
  uint8_t exclusive = 0;
};

// The main chain in its testing order.
const std::vector<ChainRow>& main_shortcut_chain();
// An auto-repeat counts as a press, except for the commands that start a job
// (copy, move, paste, undo) and those that open the entry under the cursor
// (Enter, Right): a held key runs those once, not one job per repeat, nor a
// walk up through the ".." row the cursor lands on in each folder entered.
bool command_repeats_while_held(Command command);
// Runs the chain over the presses (consuming what matched) and returns the
// commands in chain order.
std::vector<ShortcutHit> run_shortcut_chain(std::vector<PressedKey>& presses);

// The zoom keys, tested before anything else whatever has the focus:
// Ctrl+0, Ctrl+Plus, Ctrl+Equals, Ctrl+Minus.
const std::vector<ChainRow>& zoom_shortcut_rows();
// The first zoom row that matches (its presses consumed): ZoomIn, ZoomOut or
// ActualSize.
std::optional<Command> zoom_shortcut(std::vector<PressedKey>& presses);

// Every key of the command, zoom rows first, each table in testing order;
// none for a command only the palette or a button offers.
std::vector<ChainRow> command_bindings(Command command);

// Type-to-filter: the frame's texts joined, whitespace and control
// characters removed.
std::string filter_text_from(const std::vector<std::string>& texts);

}  // namespace quillmoor

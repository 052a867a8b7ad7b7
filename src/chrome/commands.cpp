/*
 * Maps a command to its icon by using the enumeration value as an index into a constant table. A
 * compile-time check ties row order to the enumeration, which lets the lookup do without a search
 * or a fallback. The palette takes its row icons from here, so an icon changed in the table
 * changes there too.
 */
#include "chrome/commands.h"

#include <array>

namespace quillmoor {

namespace {

struct CommandRow {
  Command command;
  std::string_view icon;
};

using C = Command;

// In the enumeration's order.
constexpr std::array<CommandRow, kCommandCount> kCommands{{
    {C::PrevTab, ""},
    {C::NextTab, ""},
    {C::SwitchSide, ""},
    {C::DuplicateTab, "plus"},
    {C::CloseTab, "x"},
    {C::SessionSlot, ""},
    {C::GoBack, "arrow-left"},
    {C::GoForward, "arrow-right"},
    {C::Backspace, "arrow-up"},
    {C::GoUp, "arrow-up"},
    {C::EnterCursor, ""},
    {C::CursorDown, ""},
    {C::CursorUp, ""},
    {C::PageDown, ""},
    {C::PageUp, ""},
    {C::CursorHome, ""},
    {C::CursorEnd, ""},
    {C::ToggleSelect, ""},
    {C::OpenCursor, ""},
    {C::Rename, "pencil"},
    {C::BatchRename, "replace"},
    {C::Undo, "undo-2"},
    {C::CompareWindow, "git-compare-arrows"},
    {C::DiskUsage, "hard-drive"},
    {C::ConnectForm, "globe"},
    {C::CommandPalette, "search"},
    {C::QuickView, "zoom-in"},
    {C::NewFileThenEdit, "file-plus"},
    {C::EditSelected, "file-pen-line"},
    {C::CopyToOther, "copy"},
    {C::MoveToOther, "scissors"},
    {C::SearchWindow, "search"},
    {C::NewFolder, "folder-plus"},
    {C::DeletePermanent, "trash-2"},
    {C::DeleteToTrash, "trash-2"},
    {C::ToggleSidebar, "panel-left"},
    {C::ToggleOpsQueue, ""},
    {C::ShortcutsHelp, "circle-help"},
    {C::SelectAll, ""},
    {C::ClipboardCopy, ""},
    {C::ClipboardCut, ""},
    {C::ClipboardPaste, "download"},
    {C::Refresh, "rotate-cw"},
    {C::ToggleHidden, "eye-off"},
    {C::FocusPath, ""},
    {C::ClearFilter, ""},
    {C::StartFilter, ""},
    {C::ZoomIn, "zoom-in"},
    {C::ZoomOut, "zoom-out"},
    {C::ActualSize, "undo-2"},
    {C::NewFile, "file-plus"},
    {C::CompressToZip, "archive"},
    {C::OperationsJournal, "history"},
    {C::SaveLayout, "save"},
    {C::TogglePin, "pin"},
    {C::OpenDiagnosticLog, "file-text"},
}};

// Two swapped rows stop the build. So does a missing one: the array is then filled up with a
// zeroed row, whose command value 0 differs from its index.
constexpr bool in_enumeration_order() {
  for (size_t i = 0; i < kCommands.size(); ++i)
    if (static_cast<size_t>(kCommands[i].command) != i) return false;
  return true;
}
static_assert(in_enumeration_order());

// The index is not range-checked, so kCommandCount has to cover every enumerator and the argument
// must be a real one.
const CommandRow& row_of(Command command) { return kCommands[static_cast<size_t>(command)]; }

}  // namespace

// The view refers to a string literal and stays valid for the whole run.
std::string_view command_icon(Command command) { return row_of(command).icon; }

}  // namespace quillmoor

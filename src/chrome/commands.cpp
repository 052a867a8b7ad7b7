#include "chrome/commands.h"

#include <array>

namespace quillmoor {

namespace {

struct CommandRow {
  Command command;
  std::string_view icon;
  std::optional<Feature> feature;
};

using C = Command;
using F = Feature;

// In the enumeration's order.
constexpr std::array<CommandRow, kCommandCount> kCommands{{
    {C::PrevTab, "", {}},
    {C::NextTab, "", {}},
    {C::SwitchSide, "", {}},
    {C::DuplicateTab, "plus", {}},
    {C::CloseTab, "x", {}},
    {C::SessionSlot, "", {}},
    {C::GoBack, "arrow-left", {}},
    {C::GoForward, "arrow-right", {}},
    {C::Backspace, "arrow-up", {}},
    {C::GoUp, "arrow-up", {}},
    {C::EnterCursor, "", {}},
    {C::CursorDown, "", {}},
    {C::CursorUp, "", {}},
    {C::PageDown, "", {}},
    {C::PageUp, "", {}},
    {C::CursorHome, "", {}},
    {C::CursorEnd, "", {}},
    {C::ToggleSelect, "", {}},
    {C::OpenCursor, "", {}},
    {C::Rename, "pencil", {}},
    {C::BatchRename, "replace", {}},
    {C::Undo, "undo-2", {}},
    {C::CompareWindow, "git-compare-arrows", F::Compare},
    {C::DiskUsage, "hard-drive", F::DiskUsage},
    {C::ConnectForm, "globe", F::Connections},
    {C::CommandPalette, "search", {}},
    {C::QuickView, "zoom-in", {}},
    {C::NewFileThenEdit, "file-plus", F::Editor},
    {C::EditSelected, "file-pen-line", F::Editor},
    {C::CopyToOther, "copy", {}},
    {C::MoveToOther, "scissors", {}},
    {C::SearchWindow, "search", F::Search},
    {C::NewFolder, "folder-plus", {}},
    {C::DeletePermanent, "trash-2", {}},
    {C::DeleteToTrash, "trash-2", {}},
    {C::ToggleSidebar, "panel-left", {}},
    {C::ToggleOpsQueue, "", {}},
    {C::ShortcutsHelp, "circle-help", {}},
    {C::SelectAll, "", {}},
    {C::ClipboardCopy, "", {}},
    {C::ClipboardCut, "", {}},
    {C::ClipboardPaste, "download", {}},
    {C::Refresh, "rotate-cw", {}},
    {C::ToggleHidden, "eye-off", {}},
    {C::FocusPath, "", {}},
    {C::ClearFilter, "", {}},
    {C::StartFilter, "", {}},
    {C::ZoomIn, "zoom-in", {}},
    {C::ZoomOut, "zoom-out", {}},
    {C::ActualSize, "undo-2", {}},
    {C::NewFile, "file-plus", {}},
    {C::CompressToZip, "archive", {}},
    {C::OperationsJournal, "history", {}},
    {C::SaveLayout, "save", {}},
    {C::TogglePin, "pin", {}},
    {C::OpenDiagnosticLog, "file-text", {}},
}};

constexpr bool in_enumeration_order() {
  for (size_t i = 0; i < kCommands.size(); ++i)
    if (static_cast<size_t>(kCommands[i].command) != i) return false;
  return true;
}
static_assert(in_enumeration_order());

const CommandRow& row_of(Command command) { return kCommands[static_cast<size_t>(command)]; }

}  // namespace

bool feature_in_build(Feature feature) {
  switch (feature) {
    case F::Search:
    case F::Compare:
    case F::DiskUsage:
    case F::Editor: return true;
    case F::Connections: return true;
    case F::Viewers:
      return false;
  }
  return false;
}

std::optional<Feature> command_feature(Command command) { return row_of(command).feature; }

bool command_available(Command command) {
  const std::optional<Feature> feature = command_feature(command);
  return !feature || feature_in_build(*feature);
}

std::string_view command_icon(Command command) { return row_of(command).icon; }

}  // namespace quillmoor

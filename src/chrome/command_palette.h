// The command palette's list: the fixed commands and the go-to rows built
// from the live state (favourites, drives, open tabs, recent folders), the
// filter over their labels, the selection rules and the label highlight.
// Rebuilt every frame while the palette is open; no window here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chrome/key_caption.h"
#include "chrome/shortcut_table.h"
#include "config/config_enums.h"
#include "text/lang.h"
#include "panes/drives.h"
#include "panes/pane.h"

namespace quillmoor {

namespace fs = std::filesystem;

// Enumeration order; the order shown to the user is the command table's.
enum class PaletteCommand : uint8_t {
  NewFolder, NewFile, Rename, BatchRename, DeleteToRecycleBin, DeletePermanently, CopyToOtherPane,
  MoveToOtherPane, Paste, Refresh, ToggleHiddenFiles, ToggleSidebar, QuickPreview, Edit, NewTab, CloseTab,
  Search, CompressToZip, CompareAndSync, AnalyzeDiskUsage, Connect, KeyboardShortcuts, UndoLastOperation,
  OperationsJournal, SaveLayout, TogglePin, ZoomIn, ZoomOut, ActualSize, OpenDiagnosticLog,
};
inline constexpr size_t kPaletteCommandCount = 30;

enum class PaletteSection : uint8_t { Commands, GoTo };

namespace palette {
struct Command {
  PaletteCommand command;
  bool operator==(const Command&) const = default;
};
struct GoTo {
  fs::path path;
  bool operator==(const GoTo&) const = default;
};
struct OpenTab {
  PaneSide side;
  size_t index;
  bool operator==(const OpenTab&) const = default;
};
}  // namespace palette

using PaletteAction = std::variant<palette::Command, palette::GoTo, palette::OpenTab>;

struct PaletteItem {
  std::string_view icon;  // Lucide name
  std::string label;
  std::optional<std::string> hint;  // never an empty text
  PaletteAction action;
  PaletteSection section = PaletteSection::GoTo;
};

// One row of the command table. Choosing it runs `runs`, whose icon, key
// (the hint) and availability are the row's.
struct PaletteCommandRow {
  PaletteCommand command;
  Command runs;
  const char* label_en;
  const char* label_fr;
  KeyJoin hint_join = KeyJoin::Plus;  // the zoom keys read "Ctrl +"
};
// All 30, in display order.
std::span<const PaletteCommandRow> palette_command_table();
const PaletteCommandRow& palette_command_row(PaletteCommand command);

// The key of the command it runs; none for a command without one.
std::optional<std::string> palette_command_hint(const PaletteCommandRow& row, Lang lang);

// What the rows are built from; the panes give the open tabs and the history.
struct PaletteSources {
  const std::vector<fs::path>& favorites;
  const std::vector<DriveInfo>& drives;
  const Pane& left;
  const Pane& right;
  Lang lang = Lang::En;
};

inline constexpr size_t kPaletteRecentLimit = 8;
// Newest first: the back lists of the local tabs, left pane then right, each
// from its last entry; the active folders of both panes, repeats and
// anything that is not an existing folder now are left out.
std::vector<fs::path> palette_recent_folders(const Pane& left, const Pane& right,
                                             size_t limit = kPaletteRecentLimit);
// The label, two spaces and the root without trailing separators ("/" stays).
std::string palette_drive_label(const DriveInfo& drive);
// Commands, favourites, drives, open tabs, recent folders, in that order.
std::vector<PaletteItem> build_palette_rows(const PaletteSources& sources);

// The query trimmed of Unicode white space at both ends, then lower-cased.
std::string palette_filter_text(std::string_view query);
// The rows whose lower-cased label contains `filter`, order kept; all of them
// for an empty filter.
std::vector<PaletteItem> filter_palette_rows(std::vector<PaletteItem> rows, std::string_view filter);

// min(selected, rows - 1), 0 without rows.
size_t clamp_palette_selection(size_t selected, size_t rows);
// Down, then Up, one step each, no wrap-around.
size_t step_palette_selection(size_t selected, size_t rows, bool down, bool up);

// The label cut around the first match of `filter` in its lower-cased form,
// at character boundaries of the label itself. None for an empty filter, no
// match, or a match whose ends fall inside the lower-casing of one character.
struct LabelHighlight {
  std::string_view before, match, after;
};
std::optional<LabelHighlight> palette_label_highlight(std::string_view label, std::string_view filter);

}  // namespace quillmoor

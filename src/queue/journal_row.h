// What one journal panel row shows, decided without drawing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "queue/journal.h"

namespace quillmoor {

enum class JournalRowControl : uint8_t {
  UndoneBadge,
  UndoingBadge,  // its undo job is still in the queue
  NothingToUndoBadge,
  ErrorsBadge,
  IrreversibleBadge,
  AccentButton,     // Undoable, the next row
  SecondaryButton,  // Undoable, another row
};

struct JournalRowView {
  std::string_view icon;
  bool icon_muted = false;   // once undone
  bool highlighted = false;  // the next row: accent_soft fill, accent age and detail
  JournalRowControl control = JournalRowControl::SecondaryButton;
  std::string control_text;  // badge text or button label
  bool danger = false;       // badge in the danger colour
  std::string age;
  std::optional<std::string> error;  // why the last undo failed, shown under the detail
};

JournalRowView journal_row_view(const JournalEntry& entry, std::optional<uint64_t> next_undo, Instant now);
float journal_panel_height(size_t entries);

}  // namespace quillmoor

// The journal panel ("journal_panel"): the journal newest first, each row
// with its age, detail and either an Undo / Restore button or a badge. It
// reads the journal only; the clicks go into JournalPanelOutput, applied
// after drawing by apply_journal_panel_output.
#pragma once

#include <cstdint>
#include <optional>

#include "app/kit/theme.h"
#include "app/kit/transfers_controls.h"
#include "queue/journal.h"
#include "queue/operations_queue.h"
#include "queue/undo.h"

namespace quillmoor {

struct JournalPanelOutput {
  std::optional<uint64_t> undo_request;  // the entry whose Undo or Restore was clicked
  bool close_requested = false;
};

// Draws nothing for an empty journal (the caller then clears
// `journal_panel_open`, see apply_journal_panel_output). Otherwise a child
// "journal_panel" of journal_panel_height(n) at the cursor, or `height`
// pixels when the window has less room (its rows then scroll).
void draw_journal_panel(const Journal& journal, const ThemePalette& p, Instant now, JournalPanelOutput& out,
                        ShownControls* shown, std::optional<float> height);
inline void draw_journal_panel(const Journal& journal, const ThemePalette& p, Instant now, JournalPanelOutput& out,
                               ShownControls* shown = nullptr) {
  draw_journal_panel(journal, p, now, out, shown, std::nullopt);
}

// After the panel: an empty journal or the close button closes it; a click
// undoes that entry (undo_entry), whose result the caller shows and acts on.
UndoResult apply_journal_panel_output(Journal& journal, OperationsQueue& queue, const UndoContext& context,
                                      JournalPanelOutput out, bool& journal_panel_open);

}  // namespace quillmoor

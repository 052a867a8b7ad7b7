/*
 * Turns a journal entry into the icon, age, error and single control its panel row shows, and
 * gives the panel's height.
 */
#include "queue/journal_row.h"

#include <algorithm>

#include "queue/queue_text.h"

namespace quillmoor {

JournalRowView journal_row_view(const JournalEntry& entry, std::optional<uint64_t> next_undo, Instant now) {
  JournalRowView v;
  v.icon = journal_action_icon(entry.action);
  v.icon_muted = entry.undone;
  // next_undo_entry ignores the undo state, so it can name an entry that cannot be undone; then no
  // row is highlighted.
  v.highlighted = next_undo == entry.id && entry.undo_state == UndoState::Undoable;
  v.age = relative_age_text(journal_entry_age_seconds(entry, now));
  if (!entry.undone) v.error = entry.undo_error;
  const auto badge = [&](JournalRowControl c, std::string_view text, bool danger) {
    v.control = c;
    v.control_text = text;
    v.danger = danger;
  };
  // The first match wins: an entry being undone shows that badge whatever its undo state, and only
  // an Undoable entry that is neither undone nor being undone gets a button.
  if (entry.undone) badge(JournalRowControl::UndoneBadge, tr("undone", "annule"), false);
  else if (entry.undo_operation) badge(JournalRowControl::UndoingBadge, tr("undoing", "annulation en cours"), false);
  else if (entry.undo_state == UndoState::NothingToUndo)
    badge(JournalRowControl::NothingToUndoBadge, tr("nothing to undo", "rien a defaire"), false);
  else if (entry.undo_state == UndoState::ErrorsOccurred)
    badge(JournalRowControl::ErrorsBadge, tr("errors occurred", "des erreurs sont survenues"), true);
  else if (entry.undo_state == UndoState::Irreversible)
    badge(JournalRowControl::IrreversibleBadge, "irreversible", true);
  else {
    v.control = v.highlighted ? JournalRowControl::AccentButton : JournalRowControl::SecondaryButton;
    v.control_text = std::holds_alternative<journal_action::Trash>(entry.action) ? tr("Restore", "Restaurer")
                                                                                  : tr("Undo", "Annuler");
  }
  return v;
}

// Four entries give 264; five would give 320 and are held at 308.
float journal_panel_height(size_t entries) {
  return std::min(56.0f * static_cast<float>(entries) + 40.0f, 308.0f);
}

}  // namespace quillmoor

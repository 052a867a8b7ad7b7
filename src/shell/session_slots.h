// The nine session slots: both panes' tabs captured into the configuration
// and rebuilt from it. Pure logic on AppConfig and the panes.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "panes/pane.h"

namespace quillmoor {

// "Session 1" for slot 0.
std::string default_session_name(size_t slot);
// "%d/%m/%Y %H:%M" of local now.
std::string session_time_now();

PaneSnapshot snapshot_pane(const Pane& pane);
TabSession capture_tab_session(std::string name, const Pane& left, const Pane& right, PaneSide active_side,
                               ViewMode view_mode);
// One tab: the snapshot's folder when it is still a real folder, else the
// home folder; sort and pin from the snapshot; listed again.
Tab tabs_from_snapshot(const TabSnapshot& snapshot, bool show_hidden);
Pane apply_pane_snapshots(const PaneSnapshot& snapshot, bool show_hidden);

// Captures both panes into `slot` (the list grows to nine or slot + 1),
// makes it active and saves. The error is the configuration's save error.
std::expected<void, std::string> save_session_slot(AppConfig& config, std::array<Pane, 2>& panes,
                                                   PaneSide active_side, size_t slot, std::string name);

struct RestoreResult {
  std::string status;                      // "Session "x" restored."
  std::optional<std::string> save_error;   // the configuration could not be written
};
// Nothing for an empty slot or one outside the list.
std::optional<RestoreResult> restore_session_slot(AppConfig& config, std::array<Pane, 2>& panes,
                                                  PaneSide& active_side, size_t slot);

bool slot_filled(const AppConfig& config, size_t slot);
// First empty slot among 0..8 (slots the list does not hold count as empty).
std::optional<size_t> first_free_slot(const AppConfig& config);
// Trimmed; empty gives the default name.
std::string session_name_or_default(std::string_view typed, size_t slot);
// Renames a filled slot and saves; an empty slot stays empty, nothing saved.
std::expected<void, std::string> rename_session_slot(AppConfig& config, size_t slot, std::string_view typed);
// Empties the slot, clears active_session when it named it, saves.
std::expected<void, std::string> delete_session_slot(AppConfig& config, size_t slot);

std::string_view status_session_saved();
std::string_view status_layout_saved();
std::string_view status_sessions_full();
std::string_view status_no_active_session();

}  // namespace quillmoor

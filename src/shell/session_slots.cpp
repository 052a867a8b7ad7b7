/*
 * Turns the two panes into a stored session and back, with the slots kept in the configuration's
 * session list. Saving goes from panes through snapshots into a slot; restoring rebuilds both
 * panes from a copy of the slot and hands back a status text. Saving, restoring, renaming and
 * deleting change the configuration in memory first and write it last, so a failed write is
 * reported while the change stays in memory. Slot numbers count from 0 here, and from 1 in default
 * names.
 */
#include "shell/session_slots.h"

#include <fmt/format.h>

#include "text/lang.h"
#include "platform/local_time.h"
#include "text/trim.h"

namespace quillmoor {

std::string default_session_name(size_t slot) { return fmt::format("Session {}", slot + 1); }

std::string session_time_now() {
  platform::LocalTime t = platform::local_now();
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", t.day, t.month, t.year, t.hour, t.minute);
}

// Tabs that are not local are left out, so the active index is counted again among the kept ones:
// with tabs remote, local, local and index 2 active, the snapshot holds two tabs and active
// becomes 1.
PaneSnapshot snapshot_pane(const Pane& pane) {
  PaneSnapshot snap;
  std::optional<size_t> active;
  for (size_t i = 0; i < pane.tabs.size(); ++i) {
    const Tab& tab = pane.tabs[i];
    if (!tab.is_local()) continue;
    if (i == pane.active) active = snap.tabs.size();
    snap.tabs.push_back({tab.path, tab.sort_column, tab.sort_order, tab.pinned});
  }
  // With no local tab, a single home folder tab stands in, so a snapshot made here is never empty
  // and the size() - 1 below cannot wrap.
  if (snap.tabs.empty()) {
    snap.tabs.push_back({home_folder(), SortColumn::Name, SortOrder::Asc, false});
    snap.active = 0;
    return snap;
  }
  // When the active tab was itself left out, the first kept tab becomes active.
  snap.active = std::min(active.value_or(0), snap.tabs.size() - 1);
  return snap;
}

TabSession capture_tab_session(std::string name, const Pane& left, const Pane& right, PaneSide active_side,
                               ViewMode view_mode) {
  return TabSession{std::move(name), snapshot_pane(left), snapshot_pane(right), active_side, view_mode,
                    session_time_now()};
}

Tab tabs_from_snapshot(const TabSnapshot& snapshot, bool show_hidden) {
  std::error_code ec;
  // symlink_status does not follow links, so a path that has become a link to a folder opens the
  // home folder too, as does one whose status cannot be read.
  fs::path folder = fs::symlink_status(snapshot.path, ec).type() == fs::file_type::directory ? snapshot.path
                                                                                            : home_folder();
  Tab tab(folder);
  tab.sort_column = snapshot.sort_column;
  tab.sort_order = snapshot.sort_order;
  tab.pinned = snapshot.pinned;
  // Comes last, so the sort column and order are already in place when the folder is listed.
  tab.navigate(show_hidden);
  return tab;
}

Pane apply_pane_snapshots(const PaneSnapshot& snapshot, bool show_hidden) {
  Pane pane(home_folder());
  // Returning here keeps the pane as constructed and guards the size() - 1 below against an empty
  // list.
  if (snapshot.tabs.empty()) return pane;
  pane.tabs.clear();
  for (const TabSnapshot& t : snapshot.tabs) pane.tabs.push_back(tabs_from_snapshot(t, show_hidden));
  // A stored index may lie past the end: 7 with three tabs becomes 2.
  pane.active = std::min(snapshot.active, pane.tabs.size() - 1);
  return pane;
}

bool slot_filled(const AppConfig& config, size_t slot) {
  return slot < config.sessions.size() && config.sessions[slot].has_value();
}

std::expected<void, std::string> save_session_slot(AppConfig& config, std::array<Pane, 2>& panes,
                                                   PaneSide active_side, size_t slot, std::string name) {
  // Slot 2 in an empty list gives nine entries, slot 11 gives twelve; a list that is already
  // longer is not cut.
  size_t wanted = std::max(slot + 1, kSessionSlots);
  if (config.sessions.size() < wanted) config.sessions.resize(wanted);
  config.sessions[slot] = capture_tab_session(std::move(name), panes[0], panes[1], active_side, config.view_mode);
  config.active_session = slot;
  return save_config(config);
}

std::optional<RestoreResult> restore_session_slot(AppConfig& config, std::array<Pane, 2>& panes,
                                                  PaneSide& active_side, size_t slot) {
  if (!slot_filled(config, slot)) return std::nullopt;
  TabSession copy = *config.sessions[slot];  // applying never changes the slot
  panes[0] = apply_pane_snapshots(copy.left, config.show_hidden);
  panes[1] = apply_pane_snapshots(copy.right, config.show_hidden);
  active_side = copy.active_side;
  config.view_mode = copy.view_mode;
  config.active_session = slot;
  RestoreResult result;
  // A failed write does not undo the restore: the panes are already replaced, and the error
  // travels beside the status text.
  if (auto saved = save_config(config); !saved) result.save_error = saved.error();
  result.status = english() ? fmt::format("Session \"{}\" restored.", copy.name)
                            : fmt::format("Session \u00AB {} \u00BB restauree.", copy.name);
  return result;
}

std::optional<size_t> first_free_slot(const AppConfig& config) {
  // Entries past the ninth are not considered, even when the list holds more.
  for (size_t i = 0; i < kSessionSlots; ++i)
    if (!slot_filled(config, i)) return i;
  return std::nullopt;
}

std::string session_name_or_default(std::string_view typed, size_t slot) {
  const std::string_view name = trim_white_space(typed);
  if (name.empty()) return default_session_name(slot);
  return std::string(name);
}

std::expected<void, std::string> rename_session_slot(AppConfig& config, size_t slot, std::string_view typed) {
  if (!slot_filled(config, slot)) return {};
  config.sessions[slot]->name = session_name_or_default(typed, slot);
  return save_config(config);
}

std::expected<void, std::string> delete_session_slot(AppConfig& config, size_t slot) {
  if (slot >= config.sessions.size()) return {};
  // The entry is emptied rather than erased, so later sessions keep their slot numbers.
  config.sessions[slot].reset();
  if (config.active_session == slot) config.active_session.reset();
  return save_config(config);
}

std::string_view status_session_saved() { return tr("Session saved.", "Session enregistree."); }
std::string_view status_layout_saved() { return tr("Layout saved.", "Disposition enregistree."); }
std::string_view status_sessions_full() {
  return tr("9 sessions maximum: delete one before creating a new one.",
            "9 sessions au maximum : supprimez-en une avant d'en creer une nouvelle.");
}
std::string_view status_no_active_session() {
  return tr("No active session: create one (session bar, + button, or Ctrl+Shift+<digit> on a free slot).",
            "Aucune session active : creez-en une (barre de sessions, bouton +, ou Ctrl+Maj+<chiffre> sur un "
            "emplacement libre).");
}

}  // namespace quillmoor

/*
 * Edits a pane's tab list and moves the index of the shown tab, wrapping or clamping it to stay
 * inside the list. Access to the shown tab goes through a check that panics on a bad index.
 */
#include "panes/pane.h"

#include <fmt/format.h>

#include "diagnostics/panic.h"

namespace quillmoor {

namespace {

[[noreturn]] void broken_active_index(size_t active, size_t count) {
  panic(fmt::format("pane: active tab {} out of {} tabs", active, count));
}

}  // namespace

std::string_view pane_side_name(PaneSide side) { return side == PaneSide::Left ? "Left" : "Right"; }

Pane::Pane(fs::path folder) { tabs.emplace_back(std::move(folder)); }

size_t Pane::duplicate_tab() {
  // Copied out first, because growing the vector may move the tabs and leave a reference into the
  // active one dangling.
  fs::path copy = active_tab().path;
  tabs.emplace_back(std::move(copy));
  active = tabs.size() - 1;
  return tabs.size();
}

void Pane::remove_tab(size_t index) {
  if (index >= tabs.size() || tabs.size() < 2) return;
  tabs.erase(tabs.begin() + static_cast<ptrdiff_t>(index));
  // With three tabs and the last shown, a removal leaves two, so index 2 becomes 1.
  if (active >= tabs.size()) active = tabs.size() - 1;
}

bool Pane::show_tab(size_t index) {
  if (index >= tabs.size()) return false;
  active = index;
  return true;
}

void Pane::show_previous_tab() { active = active == 0 ? tabs.size() - 1 : active - 1; }

void Pane::show_next_tab() { active = (active + 1) % tabs.size(); }

Tab& Pane::active_tab() {
  if (active >= tabs.size()) broken_active_index(active, tabs.size());
  return tabs[active];
}

const Tab& Pane::active_tab() const {
  if (active >= tabs.size()) broken_active_index(active, tabs.size());
  return tabs[active];
}

}  // namespace quillmoor

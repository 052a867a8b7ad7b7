/*
 * Edits a tab's filter text and its active flag; the rows shown follow from that text through
 * visible_indices.
 */
#include "panes/quick_filter.h"

namespace quillmoor {

void type_into_quick_filter(Tab& tab, std::string_view typed) {
  if (typed.empty()) return;
  tab.filter += typed;
  tab.filter_active = true;
  std::vector<size_t> rows = tab.visible_indices();
  if (rows.empty()) return;
  tab.cursor = rows.front();
  tab.scroll_to_cursor = true;
}

bool trim_quick_filter(Tab& tab) {
  if (!tab.filter_active || tab.filter.empty()) return false;
  // Steps back over UTF-8 continuation bytes (10xxxxxx): for bytes 61 C3 A9, cut goes from 2 to 1
  // and 61 remains.
  size_t cut = tab.filter.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(tab.filter[cut]) & 0xC0) == 0x80) --cut;
  tab.filter.erase(cut);
  if (tab.filter.empty()) tab.filter_active = false;
  return true;
}

void clear_quick_filter(Tab& tab) {
  tab.clear_selection();
  tab.filter.clear();
  tab.filter_active = false;
}

}  // namespace quillmoor

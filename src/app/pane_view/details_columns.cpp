#include "app/pane_view/details_columns.h"

#include <algorithm>

namespace quillmoor {

DetailsColumns details_columns(float room, const DetailsColumnNeeds& n) {
  const float z = n.zoom;
  const float name_least = 140 * z;
  const float ext_pref = 56 * z, size_pref = std::max(86 * z, n.size_text),
              date_pref = std::max(140 * z, n.date_text);
  // Squeezed, a size or a date needs no more than its text.
  const float ext_least = 34 * z, size_least = n.size_text, date_least = n.date_text;
  DetailsColumns c;
  // All four: the three at their widths, or between those and their least
  // in proportion when the name would get less than its 140.
  const float four = room - 3 * n.gap - name_least;
  if (four >= ext_least + size_least + date_least) {
    const float pref = ext_pref + size_pref + date_pref, least = ext_least + size_least + date_least;
    const float t = pref > least ? std::min((four - least) / (pref - least), 1.f) : 1.f;
    c.ext_w = ext_least + (ext_pref - ext_least) * t;
    c.size_w = size_least + (size_pref - size_least) * t;
    c.modified_w = date_least + (date_pref - date_least) * t;
    return c;
  }
  c.ext = false;
  const float three = room - 2 * n.gap - name_least;
  c.size_w = size_least;
  if (three >= size_least + date_least) {
    c.modified_w = date_least;
    return c;
  }
  const float day_least = std::max(n.day_text, 1.f);
  if (three >= size_least + day_least) {
    c.date_only = true;
    c.modified_w = day_least;
    return c;
  }
  // Name and Size: the name keeps its 140 or half the row; a size that does
  // not fit even then is cut.
  c.modified = false;
  const float two = room - n.gap;
  c.size_w = std::max(std::min(size_least, two - std::min(name_least, two * 0.5f)), 0.f);
  return c;
}

}  // namespace quillmoor

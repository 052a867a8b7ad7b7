// Which columns of the details table a pane of a given width shows, and how
// wide. Sizes and dates are never cut: a pane too narrow for all four
// columns first narrows Ext., Size and Modified to what their texts need,
// then drops Ext. (the name ends with it), then shows dates without their
// time, and last drops Modified (the hover preview still gives it).
#pragma once

namespace quillmoor {

// Widths in pixels.
struct DetailsColumnNeeds {
  float zoom = 1;
  float gap = 0;          // the padding between two cells
  float size_text = 0;    // the widest size text
  float date_text = 0;    // a date with its time
  float day_text = 0;     // a date alone
};

struct DetailsColumns {
  bool ext = true, modified = true;
  bool date_only = false;
  float ext_w = 0, size_w = 0, modified_w = 0;  // 0 for a column not shown
};

// `room`: the table's width, the padding between its cells included.
DetailsColumns details_columns(float room, const DetailsColumnNeeds& needs);

}  // namespace quillmoor

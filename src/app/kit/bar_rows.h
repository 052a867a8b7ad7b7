// A bar of controls that takes more rows when its window is narrower than
// the bar: the controls that end it (close, full screen...) stay on the
// first row against the right edge, after the title that starts the row;
// the controls before them go on further rows below, in their order, from
// the left edge. A bar without a title keeps only the controls marked
// AtRightEnd there, and the others start its first row from the left. Controls are placed from their widths in the last frame
// (an immediate-mode bar knows them only once drawn): `finish` says when a
// width changed, and the caller asks for another frame.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/transfers_controls.h"

namespace quillmoor {

enum class BarItem : uint8_t {
  Control,
  Separator,   // not drawn at either end of a row
  AtRightEnd,  // kept at the first row's right end; the controls before it start the row from the left
};

struct BarRowsLayout {
  float left = 0, right = 0;     // where controls may go, screen pixels
  float top = 0;                 // the first row's controls (or set_top)
  float row_pitch = 0;           // from one row's top to the next
  float first_row_left = 0;      // the title's least room ends here
  float spacing = 0;             // between two controls of a row
};

class BarRows {
 public:
  // `id` names the bar within the current window. `shown`, when given,
  // receives every control drawn, under its key (tests).
  BarRows(std::string_view id, const BarRowsLayout& layout, ShownControls* shown = nullptr);

  // Rows this frame (1 when the bar fits one row).
  int rows() const { return rows_; }
  // Where the first row's controls begin: the title ends before it.
  float first_row_start() const { return first_row_start_; }
  // Moves the rows to start at `top` (a bar whose place follows its height).
  void set_top(float top) { layout_.top = top; }

  // One control (or group kept together), in the bar's reading order;
  // `draw` draws it at the cursor.
  void item(std::string_view key, const std::function<void()>& draw, BarItem kind = BarItem::Control);
  // Keeps this frame's widths; true when the placement changes next frame.
  bool finish();

 private:
  struct Placed {
    ImGuiID key = 0;
    float width = 0;
    bool separator = false;
    bool at_right_end = false;
    ImVec2 at{0, 0};
    bool hidden = false;
  };
  ImGuiID storage_id(std::string_view what) const;
  std::string id_;
  BarRowsLayout layout_;
  ShownControls* shown_;
  std::vector<Placed> last_;   // last frame's controls, placed for this frame
  std::vector<Placed> now_;    // this frame's, with their drawn widths
  int rows_ = 1;
  float first_row_start_ = 0;
};

}  // namespace quillmoor

// A window body that scrolls above a footer that stays: however small the
// main window and large the zoom, the rows above the body (the title and its
// close button) and the footer's buttons stay in view; only the body scrolls.
#pragma once

#include <imgui.h>

namespace quillmoor {

class ScrollBody {
 public:
  // Begins the body under the cursor. In a window that sizes itself to its
  // content the body takes its content's size, up to what the largest
  // window leaves; in any other window it fills the width and what the
  // footer leaves of the height.
  // `most` caps the body's height (0: no cap); `flags` are the body's own
  // (a horizontal scroll bar for a wide table). `fill_width`: the window's
  // width is set by its caller (text that wraps to it), the body fills it.
  explicit ScrollBody(const char* id, float most = 0, ImGuiWindowFlags flags = 0, bool fill_width = false);
  ~ScrollBody();
  ScrollBody(const ScrollBody&) = delete;
  ScrollBody& operator=(const ScrollBody&) = delete;

  // Ends the body; what is drawn next is the footer (its height and width
  // are kept for the next frame).
  void footer();
  // The body's width, once footer() ended it: where a footer row that ends
  // at the right ends (never at the room the window has, which in a window
  // sized to its content is last frame's width and would keep it).
  float width() const { return width_; }

 private:
  ImGuiID key_;
  float footer_top_ = 0;
  float width_ = 0;
  float max_x_before_footer_ = 0;
  bool in_body_ = true;
};

}  // namespace quillmoor

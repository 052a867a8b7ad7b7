// Points and rectangles of the viewers' drawing, in interface points.
#pragma once

#include <limits>

namespace quillmoor {

struct ViewPoint {
  float x = 0;
  float y = 0;
  bool operator==(const ViewPoint&) const = default;
};

// Starts inverted, min at plus infinity and max at minus infinity, so a rectangle that was never
// set counts as empty.
struct ViewRect {
  ViewPoint min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  ViewPoint max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};

  // Negated less-than rather than >=, so that a NaN coordinate also makes the rectangle empty, as
  // zero width or height does.
  bool empty() const { return !(min.x < max.x) || !(min.y < max.y); }
  ViewPoint size() const { return {max.x - min.x, max.y - min.y}; }
  ViewPoint centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
  static ViewRect from_centre(ViewPoint c, ViewPoint size) {
    return {{c.x - size.x / 2, c.y - size.y / 2}, {c.x + size.x / 2, c.y + size.y / 2}};
  }
};

}  // namespace quillmoor

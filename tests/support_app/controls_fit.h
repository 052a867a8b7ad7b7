// Checks on the controls a bar drew (ShownControls): each one whole inside
// the window's width and its upper half, none over another.
#pragma once

#include <gtest/gtest.h>

#include "app/kit/transfers_controls.h"

namespace qmtest {

inline void expect_controls_fit(const quillmoor::ShownControls& shown, ImVec2 display) {
  EXPECT_FALSE(shown.empty()) << "no control drawn";
  for (const quillmoor::ShownControl& c : shown) {
    EXPECT_GE(c.min.x, 0) << c.name;
    EXPECT_LE(c.max.x, display.x) << c.name;
    EXPECT_GE(c.min.y, 0) << c.name;
    EXPECT_LE(c.max.y, display.y) << c.name;
  }
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const quillmoor::ShownControl &a = shown[i], &b = shown[j];
      const bool apart = a.max.x <= b.min.x + 0.5f || b.max.x <= a.min.x + 0.5f || a.max.y <= b.min.y + 0.5f ||
                         b.max.y <= a.min.y + 0.5f;
      EXPECT_TRUE(apart) << a.name << " overlaps " << b.name;
    }
}

// The control drawn under `name`, or null.
inline const quillmoor::ShownControl* shown_control(const quillmoor::ShownControls& shown, std::string_view name) {
  for (const quillmoor::ShownControl& c : shown)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace qmtest

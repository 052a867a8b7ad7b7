// The quick-filter row: the badge and the "(Escape to clear)" hint after it
// stand on one line, centred on the badge's height.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/pane_view/pane_view_parts.h"
#include "kit_headless.h"
#include "languages.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

struct Extent {
  float top = 1e9f, bottom = -1e9f;
  float middle() const { return (top + bottom) / 2; }
};

Extent extent_of(ImU32 colour) {
  Extent e;
  ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == colour) e.top = std::min(e.top, v.pos.y), e.bottom = std::max(e.bottom, v.pos.y);
  return e;
}

TEST(FilterBadge, TheHintStandsCentredBesideTheBadge) {
  for (float zoom : {1.0f, 2.0f}) {
    SCOPED_TRACE(zoom);
    qmtest::ScopedLanguages languages{Lang::En};
    qmtest::KitContext kit;
    qmtest::TempDir dir;
    kit.install(Theme::Dark, 15, zoom);
    ImGui::GetIO().DisplaySize = ImVec2(800, 400);
    Tab tab(dir.path());
    tab.filter = "set";
    tab.filter_active = true;
    const ThemePalette p = ThemePalette::for_dark_mode(true);
    for (int i = 0; i < 3; ++i) kit.frame([&] { pane_filter_box(tab, 1, 35, p); });
    // The badge: its icon and text in accent, centred on its fill.
    const Extent badge = extent_of(to_u32(p.accent_soft));
    const Extent text = extent_of(to_u32(p.accent));
    const Extent hint = extent_of(to_u32(p.muted));
    ASSERT_LT(badge.top, badge.bottom);
    ASSERT_LT(hint.top, hint.bottom) << "no hint drawn";
    EXPECT_NEAR(text.middle(), badge.middle(), 1.0f * zoom);
    EXPECT_NEAR(hint.middle(), badge.middle(), 1.0f * zoom) << "the hint stands off the badge's middle";
  }
}

}  // namespace
}  // namespace quillmoor

// The details table of the main window at the smallest window and at the
// default size, up to 200 %: the four columns share the pane so a name
// keeps a useful part, and no text of a cell (or of a header) runs past its
// column's edge: what does not fit ends in "…".
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <sys/stat.h>
#include <sys/time.h>

#include "drawn_quads.h"
#include "headless_app.h"

namespace quillmoor {
namespace {

struct ListingFitCase {
  float zoom;
  ImVec2 display;
};

void PrintTo(const ListingFitCase& c, std::ostream* os) { *os << c.zoom << " " << c.display.x << "x" << c.display.y; }

// The table of the left pane: its scrolling window is named after it.
ImGuiTable* left_table() {
  ImGuiContext& g = *GImGui;
  for (int i = 0; i < g.Tables.GetMapSize(); ++i)
    if (ImGuiTable* t = g.Tables.TryGetMapData(i))
      if (t->InnerWindow && std::string_view(t->InnerWindow->Name).find("details_left") != std::string_view::npos &&
          t->LastFrameActive >= g.FrameCount - 1)
        return t;
  return nullptr;
}

// Every quad a list drew with the glyph `c` of any font of the atlas.
std::vector<ImRect> glyph_quads(const ImDrawList& list, ImWchar c) {
  std::vector<std::pair<ImVec2, ImVec2>> uvs;
  for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
    if (const ImFontGlyph* gl = font->FindGlyphNoFallback(c)) uvs.emplace_back(ImVec2(gl->U0, gl->V0), ImVec2(gl->U1, gl->V1));
  std::vector<ImRect> out;
  for (const qmtest::Quad& q : qmtest::quads_of(list))
    for (const auto& [a, b] : uvs)
      if (q.uv0.x == a.x && q.uv0.y == a.y && q.uv1.x == b.x && q.uv1.y == b.y) out.emplace_back(q.min, q.max);
  return out;
}

class ListingColumnsFit : public qmtest::HeadlessAppTest, public testing::WithParamInterface<ListingFitCase> {
 protected:
  void SetUp() override {
    for (const char* side : {"left", "right"}) fs::create_directories(root() / side);
    const fs::path file = root() / "left" / "café crème brûlée recipes for the winter.txt";
    qmtest::write_file(file, std::string(123456, 'x'));
    // 17/12/2026 09:41 local time: the widest kind of date.
    struct tm t {};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 17, t.tm_hour = 9, t.tm_min = 41, t.tm_isdst = -1;
    const struct timeval times[2] = {{mktime(&t), 0}, {mktime(&t), 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
    start_app();
    app_->config.scale = GetParam().zoom;
    install_fonts(ImGui::GetCurrentContext(), app_->config.theme, app_->config.font_size, GetParam().zoom);
    ImGui::GetIO().DisplaySize = GetParam().display;
  }
  // The file in view: in a main window too short for its panes the listing
  // starts below the fold.
  void frames() {
    cursor_on("café crème brûlée recipes for the winter.txt");
    app_->active_tab(PaneSide::Left).scroll_to_cursor = true;
    for (int i = 0; i < 4; ++i) frame();
  }
  void frame() {
    kit_.frame([&] {
      app_->update(*gui_);
      if (ImGuiWindow* w = ImGui::FindWindowByName("##main")) ImGui::BringWindowToDisplayFront(w);
    });
  }
};

TEST_P(ListingColumnsFit, NamesKeepAUsefulPartAndCutCellsEndInAnEllipsis) {
  frames();
  ImGuiTable* table = left_table();
  if (!table)
    for (ImGuiWindow* w : GImGui->Windows) ADD_FAILURE() << w->Name;
  ASSERT_TRUE(table) << "no details table drawn";
  ASSERT_EQ(table->ColumnsCount, 4);
  const float z = GetParam().zoom;
  const ImGuiTableColumn& name = table->Columns[0];
  float row = 0;  // what the cells' contents share
  for (int c = 0; c < 4; ++c) row += table->Columns[c].WidthGiven;
  // A name keeps its 140, or half of the row when even that does not fit.
  EXPECT_GE(name.WidthGiven, std::min(140 * z, row * 0.5f) - 1) << "name " << name.WidthGiven << " of " << row;

  const ImDrawList& list = *table->InnerWindow->DrawList;
  // The name's start is drawn: its first letters at least.
  EXPECT_FALSE(glyph_quads(list, 'c').empty());
  EXPECT_FALSE(glyph_quads(list, 0x00E9).empty()) << "\"café\" is not drawn whole";
  // No glyph runs past the edge of its column: a text too long for its
  // column was cut with "…" before it was drawn.
  for (const qmtest::Quad& q : qmtest::quads_of(list)) {
    if (q.uv0.x == q.uv1.x) continue;  // a fill
    for (int c = 0; c < table->ColumnsCount; ++c) {
      const ImGuiTableColumn& col = table->Columns[c];
      if (q.min.x >= col.ClipRect.Min.x - 0.5f && q.min.x < col.ClipRect.Max.x) {
        EXPECT_LE(q.max.x, col.ClipRect.Max.x + 0.5f) << "a text of column " << c << " is cut without an ellipsis";
      }
    }
  }
  // Each ellipsis ends its text inside its column.
  for (const ImRect& dots : glyph_quads(list, 0x2026)) {
    bool inside = false;
    for (int c = 0; c < table->ColumnsCount; ++c)
      inside |= dots.Min.x >= table->Columns[c].ClipRect.Min.x - 0.5f && dots.Max.x <= table->Columns[c].ClipRect.Max.x + 0.5f;
    EXPECT_TRUE(inside);
  }
}

// A size or a date is read whole or not at all: a pane too narrow for every
// column drops the least needed one (Ext., then the time of the date, then
// the date) rather than cutting a size or a date to "45…", and it does so
// within its width: no sideways scrolling that costs a row of the listing.
TEST_P(ListingColumnsFit, SizesAndDatesAreWholeOrNotShown) {
  frames();
  ImGuiTable* table = left_table();
  ASSERT_TRUE(table) << "no details table drawn";
  EXPECT_FALSE(table->InnerWindow->ScrollbarX) << "the listing scrolls sideways";
  const ImGuiTableColumn& size = table->Columns[2];
  ASSERT_TRUE(size.IsEnabled) << "no Size column";
  const ImDrawList& list = *table->InnerWindow->DrawList;
  for (const ImRect& dots : glyph_quads(list, 0x2026))
    for (int c : {2, 3})
      if (table->Columns[c].IsEnabled) {
        EXPECT_FALSE(dots.Min.x >= table->Columns[c].ClipRect.Min.x - 0.5f &&
                     dots.Max.x <= table->Columns[c].ClipRect.Max.x + 0.5f)
            << (c == 2 ? "a size" : "a date") << " is cut";
      }
  // 123456 bytes: "120.56 kB", its 5 and its k drawn in the Size column.
  auto drawn_in = [&](const ImGuiTableColumn& col, ImWchar ch) {
    int n = 0;
    for (const ImRect& q : glyph_quads(list, ch)) n += q.Min.x >= col.ClipRect.Min.x - 0.5f && q.Max.x <= col.ClipRect.Max.x + 0.5f;
    return n;
  };
  EXPECT_EQ(drawn_in(size, '5'), 1);
  EXPECT_EQ(drawn_in(size, 'k'), 1);
  const ImGuiTableColumn& modified = table->Columns[3];
  if (modified.IsEnabled) {
    EXPECT_EQ(drawn_in(modified, '7'), 1) << "the day of 17/12/2026 is not drawn";
  }
  // The date is dropped only when the names would be left less than their
  // 140 points (or half the row): at the default size at 100 % it shows.
  if (GetParam().zoom == 1.0f && GetParam().display.x >= 1440) {
    EXPECT_TRUE(modified.IsEnabled);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ListingColumnsFit,
                         testing::Values(ListingFitCase{1.0f, {760, 480}}, ListingFitCase{2.0f, {760, 480}},
                                         ListingFitCase{1.5f, {1024, 640}},
                                         ListingFitCase{1.0f, {1440, 880}}, ListingFitCase{2.0f, {1440, 880}}));

}  // namespace
}  // namespace quillmoor

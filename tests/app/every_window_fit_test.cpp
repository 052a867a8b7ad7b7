// Every window of the program opened as a user opens it, at the smallest
// (760 × 480) and the default (1440 × 880) main window, at 100 % and 200 %,
// in English and in French, and judged from what the frame drew
// (frame_audit.h): each window inside the main window without scrolling its
// title row away, nothing laid out where no scrolling reaches, no text cut
// without "…", no text over another or over an icon, no two items of one
// window sharing an identifier (only the first of them would answer). A
// window is one line of the table in window_cases.cpp.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "frame_audit.h"
#include "languages.h"
#include "submitted_items.h"
#include "window_cases.h"

namespace quillmoor {
namespace {

using namespace window_cases;

// The whole rows the panes keep of the main window, whatever bars are open
// below them; where the window is too short even for the first, the part
// between the session bar and the status bar scrolls to it.
constexpr int kUsableRows = 3, kRowsScrolledTo = 1;

const Look kLooks[] = {
    {{760, 480}, 1.0f, Lang::En},  {{760, 480}, 1.0f, Lang::Fr},  {{760, 480}, 2.0f, Lang::En},
    {{760, 480}, 2.0f, Lang::Fr},  {{1440, 880}, 1.0f, Lang::En}, {{1440, 880}, 1.0f, Lang::Fr},
    {{1440, 880}, 2.0f, Lang::En}, {{1440, 880}, 2.0f, Lang::Fr},
};

using Param = std::tuple<WindowCase, Look>;

// The rows of the left listing that show whole: its table's view below the
// header row, cut by every window around it, over the pitch of its rows.
ImGuiWindow* child_named(std::string_view name) {
  for (ImGuiWindow* w : GImGui->Windows)
    if ((w->Flags & ImGuiWindowFlags_ChildWindow) &&
        std::string_view(w->Name).find("/" + std::string(name) + "_") != std::string_view::npos)
      return w;
  return nullptr;
}

const ImGuiTable* left_listing() {
  ImGuiContext& g = *GImGui;
  for (int n = 0; n < g.Tables.GetMapSize(); ++n) {
    const ImGuiTable* t = g.Tables.TryGetMapData(n);
    if (t && t->InnerWindow && t->LastFrameActive == g.FrameCount &&
        std::string_view(t->InnerWindow->Name).find("details_left") != std::string_view::npos)
      return t;
  }
  return nullptr;
}

int left_listing_rows_shown() {
  const ImGuiTable* t = left_listing();
  if (!t) return 0;
  ImRect view = t->InnerWindow->InnerClipRect;
  for (const ImGuiWindow* w = t->InnerWindow; w; w = w->ParentWindow) view.ClipWithFull(w->InnerClipRect);
  const float pitch = t->RowMinHeight + 2 * t->CellPaddingY;
  const float below_header = view.GetHeight() - t->LastFirstRowHeight;
  return pitch > 0 ? int(std::max(below_header, 0.0f) / pitch) : 0;
}

class EveryWindowFits : public testing::TestWithParam<Param> {
 protected:
  std::vector<std::string> app_case(const WindowCase& c) {
    auto judged = [&](const ImGuiWindow& w) { return scene_.judged(w); };
    std::vector<std::string> faults = qmtest::audit_frame(judged);
    for (std::string& f : qmtest::shared_item_ids(judged)) faults.push_back(std::move(f));
    if (c.judged == Judged::MainWindow) {
      // Where the window is too short, the part that holds the panes
      // scrolled down to the listing's end, as the user would.
      ImGuiWindow* body = child_named("##body");
      const bool scrolls = body && body->ScrollMax.y > 0;
      if (const ImGuiTable* t = left_listing(); t && scrolls) {
        const float below = t->InnerWindow->InnerRect.Max.y - body->InnerRect.Max.y;
        ImGui::SetScrollY(body, std::clamp(body->Scroll.y + below, 0.0f, body->ScrollMax.y));
        for (int i = 0; i < 2; ++i) scene_.frame();
      }
      const int least = scrolls ? kRowsScrolledTo : kUsableRows;
      if (const int rows = left_listing_rows_shown(); rows < least)
        faults.push_back("the left listing shows " + std::to_string(rows) + " whole rows, fewer than " +
                         std::to_string(least));
    }
    return faults;
  }

  WindowScene scene_;
};

TEST_P(EveryWindowFits, EveryControlInReachNoTextCutOrOverAnother) {
  const auto& [c, look] = GetParam();
  qmtest::ScopedLanguages languages(look.lang);
  if (!scene_.open(c, look)) GTEST_SKIP() << "the viewer's file cannot be made here";
  const std::vector<std::string> faults = app_case(c);
  std::string all;
  for (const std::string& f : faults) all += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << c.name << all;
}

std::string case_name(const testing::TestParamInfo<Param>& info) {
  const auto& [c, look] = info.param;
  return std::string(c.name) + "_" + std::to_string(int(look.display.x)) + "x" + std::to_string(int(look.display.y)) +
         "_" + std::to_string(int(look.zoom * 100)) + (look.lang == Lang::En ? "_en" : "_fr");
}

INSTANTIATE_TEST_SUITE_P(Windows, EveryWindowFits, testing::Combine(testing::ValuesIn(every_window()), testing::ValuesIn(kLooks)),
                         case_name);

}  // namespace
}  // namespace quillmoor

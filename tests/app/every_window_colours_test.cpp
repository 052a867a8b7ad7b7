// Every window of the table in window_cases.cpp in both themes, at the
// smallest (760 × 480) and the default (1440 × 880) main window, at 100 % and
// 200 %: each text read against what it is drawn on (a dark name on a dark
// list cannot be read), and each list showing at least a line of what it
// holds.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "frame_colours.h"
#include "languages.h"
#include "window_cases.h"

namespace quillmoor {
namespace {

using namespace window_cases;

const Look kThemeLooks[] = {
    {{760, 480}, 1.0f, Lang::En, Theme::Dark},   {{760, 480}, 2.0f, Lang::En, Theme::Dark},
    {{1440, 880}, 1.0f, Lang::En, Theme::Dark},  {{1440, 880}, 2.0f, Lang::En, Theme::Dark},
    {{760, 480}, 1.0f, Lang::En, Theme::Light},  {{760, 480}, 2.0f, Lang::En, Theme::Light},
    {{1440, 880}, 1.0f, Lang::En, Theme::Light}, {{1440, 880}, 2.0f, Lang::En, Theme::Light},
};

using ThemeParam = std::tuple<WindowCase, Look>;

class EveryWindowReads : public testing::TestWithParam<ThemeParam> {
 protected:
  WindowScene scene_;
};

TEST_P(EveryWindowReads, EachTextStandsOutFromItsGroundAndEachListHasHeight) {
  const auto& [c, look] = GetParam();
  qmtest::ScopedLanguages languages(look.lang);
  if (!scene_.open(c, look)) GTEST_SKIP() << "the viewer's file cannot be made here";
  auto judged = [&](const ImGuiWindow& w) { return scene_.judged(w); };
  std::vector<std::string> faults = qmtest::unreadable_texts(judged);
  // The main window's listing, where the window is too short, is scrolled
  // to with the part that holds the panes: the size table counts its rows.
  for (std::string& f : qmtest::lists_without_height([&](const ImGuiWindow& w) {
         return judged(w) && std::string_view(w.Name) != "##main";
       }))
    faults.push_back(std::move(f));
  std::string all;
  for (const std::string& f : faults) all += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << c.name << all;
}

std::string theme_case_name(const testing::TestParamInfo<ThemeParam>& info) {
  const auto& [c, look] = info.param;
  return std::string(c.name) + "_" + (look.theme == Theme::Dark ? "dark_" : "light_") +
         std::to_string(int(look.display.x)) + "x" + std::to_string(int(look.display.y)) + "_" +
         std::to_string(int(look.zoom * 100));
}

INSTANTIATE_TEST_SUITE_P(Windows, EveryWindowReads,
                         testing::Combine(testing::ValuesIn(every_window()), testing::ValuesIn(kThemeLooks)), theme_case_name);

}  // namespace
}  // namespace quillmoor

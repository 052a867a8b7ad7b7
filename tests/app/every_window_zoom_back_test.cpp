// Every window that sizes itself to its content, opened at 200 % and zoomed
// back to 100 %, takes the size it has when opened at 100 %: nothing it
// measured at the larger zoom (the room it had, a row aligned to its right
// end) keeps it wide.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <fmt/format.h>

#include <map>

#include "app/kit/zoom.h"
#include "languages.h"
#include "window_cases.h"

namespace quillmoor {
namespace {

using namespace window_cases;

std::map<std::string, ImVec2> sized_to_content(const WindowScene& scene) {
  std::map<std::string, ImVec2> out;
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && !w->Hidden && !(w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip)) &&
        (w->Flags & ImGuiWindowFlags_AlwaysAutoResize) && scene.judged(*w))
      out.emplace(w->Name, w->Size);
  return out;
}

class ZoomedBack : public testing::TestWithParam<WindowCase> {};

TEST_P(ZoomedBack, EachWindowSizedToItsContentNarrowsAgain) {
  const WindowCase& c = GetParam();
  if (c.judged != Judged::Floating) GTEST_SKIP() << "no floating window";
  qmtest::ScopedLanguages languages(Lang::En);
  std::map<std::string, ImVec2> fresh;
  {
    WindowScene scene;
    ASSERT_TRUE(scene.open(c, {{1440, 880}, 1.0f, Lang::En}));
    fresh = sized_to_content(scene);
  }
  if (fresh.empty()) GTEST_SKIP() << "no window sized to its content";
  WindowScene scene;
  ASSERT_TRUE(scene.open(c, {{1440, 880}, 2.0f, Lang::En}));
  scene.app()->apply_zoom(ZoomAction::ActualSize);
  for (int i = 0; i < 12; ++i) scene.frame();
  std::vector<std::string> faults;
  for (const auto& [name, size] : sized_to_content(scene)) {
    auto it = fresh.find(name);
    if (it == fresh.end()) continue;
    // Fonts rebuilt at another size round a long text's advances apart by a
    // few pixels (more after other tests rebuilt them at other sizes); a
    // window kept at its zoomed width is a fifth to twice too wide.
    auto off = [](float now, float then) { return std::abs(now - then) > std::max(10.0f, then * 0.05f); };
    if (off(size.x, it->second.x) || off(size.y, it->second.y))
      faults.push_back(fmt::format("{}: {:.0f} × {:.0f} after zooming back, {:.0f} × {:.0f} when opened at 100 %", name,
                                   size.x, size.y, it->second.x, it->second.y));
  }
  std::string all;
  for (const std::string& f : faults) all += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << c.name << all;
}

INSTANTIATE_TEST_SUITE_P(Windows, ZoomedBack, testing::ValuesIn(every_window()),
                         [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmoor

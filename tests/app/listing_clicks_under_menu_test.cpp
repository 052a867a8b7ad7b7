// Clicks on a listing while an entry's menu is open: the click that closes the
// menu also reaches the row or tile under the pointer, so the entry a new menu
// opens for is the one that becomes selected.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>
#include <string>

#include "pane_scene.h"

namespace quillmoor {
namespace {

bool menu_open() { return !ImGui::GetCurrentContext()->OpenPopupStack.empty(); }

class ListingClicksUnderMenu : public testing::TestWithParam<ViewMode>, protected PaneScene {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "work");
    for (const char* name : {"d1", "d2", "d3", "d4"}) fs::create_directories(dir / "work" / name);
    pane.emplace(dir / "work");
    kit.install(Theme::Dark, 15, 1.0f);
    ImGui::GetIO().DisplaySize = ImVec2(900, 700);
    for (int i = 0; i < 3; ++i) frame();
  }
  void TearDown() override { ImGui::GetIO().MouseDown[1] = false; }

  PaneViewReport frame() {
    PaneViewReport r;
    kit.frame([&] { r = draw_now(ImVec2(800, 500), GetParam()); });
    last_ = r;
    return r;
  }
  // The middle of the row or tile of folder `name`, as the last frame drew it.
  ImVec2 centre_of(const std::string& name) const {
    for (const DropZone& z : last_.drop_zones)
      if (z.folder.filename() == name)
        return qmtest::centre(ImVec2(z.rect.min_x, z.rect.min_y), ImVec2(z.rect.max_x, z.rect.max_y));
    ADD_FAILURE() << "no row for " << name;
    return ImVec2(-1, -1);
  }
  size_t index_of(const std::string& name) const {
    const Tab& tab = pane->active_tab();
    for (size_t i = 0; i < tab.entries.size(); ++i)
      if (tab.entries[i].name == name) return i;
    return size_t(-1);
  }
  // Presses and releases `button` at `at`; what the listing reported meanwhile.
  ListingReport click(ImVec2 at, int button) {
    ListingReport got;
    auto merge = [&](const PaneViewReport& r) {
      if (r.listing.clicked) got.clicked = r.listing.clicked;
      if (r.listing.secondary_clicked) got.secondary_clicked = r.listing.secondary_clicked;
    };
    kit.move_mouse(at);
    merge(frame());
    if (button == 0) kit.press(true);
    ImGui::GetIO().MouseDown[1] = button == 1;
    merge(frame());
    kit.press(false);
    ImGui::GetIO().MouseDown[1] = false;
    merge(frame());
    merge(frame());
    return got;
  }
  PaneViewReport last_;
};

TEST_P(ListingClicksUnderMenu, TheClickThatClosesAMenuReachesTheEntryUnderThePointer) {
  const ListingReport first = click(centre_of("d1"), 1);
  ASSERT_EQ(first.secondary_clicked, index_of("d1"));
  ASSERT_TRUE(menu_open()) << "no menu opened";

  // A right click on another entry, the first menu still open.
  const ListingReport second = click(centre_of("d4"), 1);
  EXPECT_EQ(second.secondary_clicked, index_of("d4")) << "the right click only closed the menu";
  EXPECT_TRUE(menu_open()) << "the second menu did not open";

  // A left click on a third entry closes that menu and clicks the entry.
  const ListingReport third = click(centre_of("d2"), 0);
  EXPECT_EQ(third.clicked, index_of("d2")) << "the left click only closed the menu";
  EXPECT_FALSE(menu_open());
}

INSTANTIATE_TEST_SUITE_P(Views, ListingClicksUnderMenu, testing::Values(ViewMode::List, ViewMode::Icons),
                         [](const testing::TestParamInfo<ViewMode>& info) {
                           return info.param == ViewMode::List ? std::string("Table") : std::string("Grid");
                         });

}  // namespace
}  // namespace quillmoor

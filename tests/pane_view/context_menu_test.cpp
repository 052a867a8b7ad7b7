#include <gtest/gtest.h>

#include "pane_view/context_menu.h"
#include "text/lang.h"
#include "languages.h"
#include "case_names.h"

namespace quillmoor {
namespace {

// The menu as text: labels in order, "-" for each separator.
std::vector<std::string> shape(std::string_view ext, bool dir, bool fav, bool remote, bool archive) {
  std::vector<std::string> out;
  for (const MenuItem& i : entry_menu_items(ext, dir, fav, remote, archive)) {
    if (i.separator_before) out.push_back("-");
    out.push_back(i.label);
  }
  return out;
}

struct MenuCase {
  const char* what;
  const char* ext;
  bool dir, fav, remote, archive;
  std::vector<std::string> items;
};

class EntryMenu : public ::testing::TestWithParam<MenuCase> {
 protected:
  qmtest::ScopedLanguages languages_{Lang::En};
};

TEST_P(EntryMenu, Items) {
  const MenuCase& c = GetParam();
  EXPECT_EQ(shape(c.ext, c.dir, c.fav, c.remote, c.archive), c.items) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EntryMenu,
    ::testing::Values(
        MenuCase{"archive file", "txt", false, false, false, true, {"Open", "Edit", "-", "Properties"}},
        MenuCase{"archive folder", "", true, false, false, true, {"Open", "-", "Properties"}},
        MenuCase{"remote zip", "zip", false, false, true, false,
                 {"Open", "Edit", "Rename", "-", "Delete", "-", "Properties"}},
        MenuCase{"remote mp4", "mp4", false, false, true, false,
                 {"Open", "Edit", "Rename", "-", "Delete", "-", "Properties"}},
        MenuCase{"local folder", "", true, false, false, false,
                 {"Open", "Rename", "Add to favorites", "-", "Delete", "-", "Properties"}},
        MenuCase{"favourite folder", "", true, true, false, false,
                 {"Open", "Rename", "Remove from favorites", "-", "Delete", "-", "Properties"}},
        MenuCase{"local 7Z", "7Z", false, false, false, false,
                 {"Open", "Edit", "Rename", "Add to favorites", "-", "Extract here", "Extract to...", "-", "Delete",
                  "-", "Properties"}},
        MenuCase{"video", "MP4", false, false, false, false,
                 {"Open", "Edit", "Rename", "Add to favorites", "-", "Compress video...", "-", "Delete", "-",
                  "Properties"}},
        MenuCase{"tsx is no video", "tsx", false, false, false, false,
                 {"Open", "Edit", "Rename", "Add to favorites", "-", "Delete", "-", "Properties"}},
        MenuCase{"image", "png", false, false, false, false,
                 {"Open", "Edit", "Rename", "Add to favorites", "-", "Convert / resize...", "-", "Delete", "-",
                  "Properties"}}),
    qmtest::case_names([](const MenuCase& c) { return c.what; }));

TEST(EntryMenuActions, ActionsShortcutsAndFrench) {
  qmtest::ScopedLanguages languages(Lang::En);
  auto items = entry_menu_items("zip", false, true, false, false);
  std::vector<PaneAction> actions;
  for (auto& i : items) actions.push_back(i.action);
  EXPECT_EQ(actions, (std::vector<PaneAction>{PaneAction::Open, PaneAction::Edit, PaneAction::Rename,
                                              PaneAction::ToggleFavorite, PaneAction::ExtractHere,
                                              PaneAction::ExtractTo, PaneAction::Delete, PaneAction::Properties}));
  EXPECT_EQ(items[0].shortcut, "Enter");
  EXPECT_EQ(items[1].shortcut, "F4");
  EXPECT_EQ(items[6].shortcut, "Del");
  EXPECT_FALSE(items[3].shortcut);
  set_languages(Lang::Fr);
  auto fr = entry_menu_items("zip", false, true, false, false);
  EXPECT_EQ(fr[0].label, "Ouvrir");
  EXPECT_EQ(fr[0].shortcut, "Entree");
  EXPECT_EQ(fr[3].label, "Retirer des favoris");
  EXPECT_EQ(fr[6].shortcut, "Suppr");
  EXPECT_EQ(static_cast<int>(PaneAction::None), 255);
}

}  // namespace
}  // namespace quillmoor

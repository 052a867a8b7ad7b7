// The entry menu: which items each kind of entry gets, and what choosing each
// item starts. The menu is built for real entries of a real folder and every
// item is chosen through the pane's own action path, so a label that starts
// another action than it says is caught.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "pane_test_files.h"
#include "pane_view/context_menu.h"
#include "pane_view/pane_actions.h"
#include "text/lang.h"
#include "languages.h"
#include "case_names.h"

namespace quillmoor {
namespace {

// The menu as text: "label=action" in order, "-" for each separator.
const char* action_name(PaneAction a) {
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when PaneAction grows. A value that gets past the switch becomes "?", which matches no row of
  // the table.
  switch (a) {
    case PaneAction::Open: return "open";
    case PaneAction::Edit: return "edit";
    case PaneAction::Rename: return "rename";
    case PaneAction::Delete: return "delete";
    case PaneAction::Properties: return "properties";
    case PaneAction::ToggleFavorite: return "favorite";
    case PaneAction::ExtractHere: return "extract_here";
    case PaneAction::ExtractTo: return "extract_to";
    case PaneAction::CompressVideo: return "compress_video";
    case PaneAction::ConvertResize: return "convert";
    case PaneAction::None: return "none";
  }
  return "?";
}

// Flattens the menu into strings so that order, separators, labels and actions are compared in one
// go. A separator belongs to the item below it: Edit followed by Properties with separator_before
// gives "Edit=edit", "-", "Properties=properties". Labels come out in the current language, so
// English must be set before the call.
std::vector<std::string> shape(std::string_view ext, bool dir, bool fav, bool remote, bool archive) {
  std::vector<std::string> out;
  for (const MenuItem& i : entry_menu_items(ext, dir, fav, remote, archive)) {
    if (i.separator_before) out.push_back("-");
    out.push_back(i.label + "=" + action_name(i.action));
  }
  return out;
}

// One row of the table. The four flags go to entry_menu_items in this order; ext is written
// without its dot and is empty for folders.
struct MenuCase {
  const char* what;
  const char* ext;
  bool dir, fav, remote, archive;
  std::vector<std::string> items;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MenuCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.what; }


class EntryMenu : public ::testing::TestWithParam<MenuCase> {
 protected:
  // The expected labels are English. As a member this is in force before the test body builds a
  // menu and lasts as long as the fixture.
  qmtest::ScopedLanguages languages_{Lang::En};
};

// Whole lists are compared, so an extra item, a missing one, a wrong order or a misplaced
// separator each fail the row.
TEST_P(EntryMenu, ItemsAndTheActionEachStarts) {
  const MenuCase& c = GetParam();
  EXPECT_EQ(shape(c.ext, c.dir, c.fav, c.remote, c.archive), c.items) << c.what;
}

// The rows vary one condition at a time. The archive flag leaves out Rename and Delete, and the
// remote flag leaves out favorites, extracting and compressing even for zip and mp4. "7Z" and
// "MP4" are in capitals to show that the extension is matched without regard to case, and "tsx"
// guards against a match on its first letters "ts".
INSTANTIATE_TEST_SUITE_P(
    Kinds, EntryMenu,
    ::testing::Values(
        MenuCase{"archive file", "txt", false, false, false, true,
                 {"Open=open", "Edit=edit", "-", "Properties=properties"}},
        MenuCase{"archive folder", "", true, false, false, true, {"Open=open", "-", "Properties=properties"}},
        MenuCase{"remote zip", "zip", false, false, true, false,
                 {"Open=open", "Edit=edit", "Rename=rename", "-", "Delete=delete", "-", "Properties=properties"}},
        MenuCase{"remote mp4", "mp4", false, false, true, false,
                 {"Open=open", "Edit=edit", "Rename=rename", "-", "Delete=delete", "-", "Properties=properties"}},
        MenuCase{"local folder", "", true, false, false, false,
                 {"Open=open", "Rename=rename", "Add to favorites=favorite", "-", "Delete=delete", "-",
                  "Properties=properties"}},
        MenuCase{"favourite folder", "", true, true, false, false,
                 {"Open=open", "Rename=rename", "Remove from favorites=favorite", "-", "Delete=delete", "-",
                  "Properties=properties"}},
        MenuCase{"local 7Z", "7Z", false, false, false, false,
                 {"Open=open", "Edit=edit", "Rename=rename", "Add to favorites=favorite", "-",
                  "Extract here=extract_here", "Extract to...=extract_to", "-", "Delete=delete", "-",
                  "Properties=properties"}},
        MenuCase{"video", "MP4", false, false, false, false,
                 {"Open=open", "Edit=edit", "Rename=rename", "Add to favorites=favorite", "-",
                  "Compress video...=compress_video", "-", "Delete=delete", "-", "Properties=properties"}},
        MenuCase{"tsx is no video", "tsx", false, false, false, false,
                 {"Open=open", "Edit=edit", "Rename=rename", "Add to favorites=favorite", "-", "Delete=delete", "-",
                  "Properties=properties"}},
        MenuCase{"image", "png", false, false, false, false,
                 {"Open=open", "Edit=edit", "Rename=rename", "Add to favorites=favorite", "-",
                  "Convert / resize...=convert", "-", "Delete=delete", "-", "Properties=properties"}}),
    qmtest::case_names([](const MenuCase& c) { return c.what; }));

// Choosing an item through apply_pane_action, as the pane view reports it.
class MenuChoice : public ::testing::Test {
 protected:
  // The files hold only four bytes each: the menu goes by extension, so no real archive, video or
  // image is needed. The tab comes last because it lists the folder when it is built.
  void SetUp() override {
    root = dir / "work";
    fs::create_directories(root / "docs");
    for (const char* name : {"a.zip", "clip.mp4", "photo.png", "notes.txt"}) qmtest::make_file(root / name, 4);
    tab.emplace(root);
  }
  // The name has to be in the listing, since the found pointer is dereferenced unchecked.
  const FileEntry& entry(const std::string& name) const { return *qmtest::find_entry(tab->entries, name); }
  // entry() returns a reference into tab->entries, so the distance from the start of that vector
  // is the index the report needs. A copy of the entry would make this subtraction meaningless.
  size_t index_of(const std::string& name) const { return size_t(&entry(name) - tab->entries.data()); }
  // Fills in nothing but the menu choice, so whatever the outcome holds comes from that one
  // action. Each call gets a new PaneOutcome, while tab and favorites carry over to the next call.
  PaneOutcome choose(const std::string& name, const MenuItem& item) {
    ListingReport report;
    report.menu_action = std::pair{index_of(name), item.action};
    PaneOutcome out;
    apply_pane_action(*tab, favorites, PaneSide::Left, false, false, report, out);
    return out;
  }
  // Works out the favorite flag from the current favorites, so the same entry offers "Add to
  // favorites" or "Remove from favorites" depending on when this is called.
  std::vector<MenuItem> menu_for(const std::string& name) const {
    const FileEntry& e = entry(name);
    bool fav = std::find(favorites.begin(), favorites.end(), e.path) != favorites.end();
    return entry_menu_items(e.extension, e.is_dir, fav, false, false);
  }
  qmtest::ScopedLanguages languages_{Lang::En};
  qmtest::TempDir dir;
  fs::path root;
  // Optional because the folder exists only once SetUp has made it. Declared after dir, so the tab
  // is destroyed before the temporary folder.
  std::optional<Tab> tab;
  std::vector<fs::path> favorites;
};

// Gives the request only if it is the sole one and of type R; an additional request yields null
// just as a wrong type does. The pointer points into out and must not outlive it.
template <class R>
const R* only(const PaneOutcome& out) {
  return out.requests.size() == 1 ? std::get_if<R>(&out.requests[0]) : nullptr;
}

TEST_F(MenuChoice, EveryItemStartsWhatItsLabelSays) {
  // label -> does the outcome of choosing it on `name` do what the label says?
  using Check = std::function<bool(const PaneOutcome&, const fs::path&)>;
  // Each check compares the request's own paths, not just its type. "Add to favorites" captures
  // this because its effect shows in the fixture's favorites. The "a" in "Extract here" is a.zip
  // without its extension, as that is the one archive in the folder.
  const std::map<std::string, Check> promised = {
      {"Open", [](auto& o, auto& p) { auto* r = only<OpenEntry>(o); return r && r->path == p; }},
      {"Edit", [](auto& o, auto& p) { auto* r = only<EditFile>(o); return r && r->path == p; }},
      {"Rename",
       [](auto& o, auto& p) {
         auto* r = only<RenameDialog>(o);
         return r && r->path == p && r->proposed_name == p.filename().string();
       }},
      {"Delete",
       [](auto& o, auto& p) {
         auto* r = only<ConfirmDeleteDialog>(o);
         return r && r->paths == std::vector<fs::path>{p} && !r->permanent;
       }},
      {"Properties",
       [](auto& o, auto& p) { auto* r = only<PropertiesDialog>(o); return r && r->paths == std::vector<fs::path>{p}; }},
      {"Add to favorites", [this](auto& o, auto& p) { return only<SaveConfig>(o) && favorites == std::vector<fs::path>{p}; }},
      {"Extract here",
       [](auto& o, auto& p) { auto* r = only<ExtractJob>(o); return r && r->archive == p && r->destination == p.parent_path() / "a"; }},
      {"Extract to...",
       [](auto& o, auto& p) { auto* r = only<ExtractToPicker>(o); return r && r->archive == p && r->start_folder == p.parent_path(); }},
      {"Compress video...", [](auto& o, auto& p) { auto* r = only<CompressVideoJob>(o); return r && r->video == p; }},
      {"Convert / resize...",
       [](auto& o, auto& p) { auto* r = only<ConvertImagesDialog>(o); return r && r->paths == std::vector<fs::path>{p}; }},
  };
  std::set<std::string> seen;
  for (const char* name : {"docs", "a.zip", "clip.mp4", "photo.png", "notes.txt"}) {
    for (const MenuItem& item : menu_for(name)) {
      SCOPED_TRACE(std::string(name) + " / " + item.label);
      // The check for "Add to favorites" wants exactly one path, so a favorite left by an earlier
      // entry would make it fail.
      favorites.clear();
      auto check = promised.find(item.label);
      // Has to be an ASSERT: check is dereferenced below.
      ASSERT_NE(check, promised.end()) << "an item no test knows";
      PaneOutcome out = choose(name, item);
      EXPECT_TRUE(out.make_active);
      EXPECT_TRUE(check->second(out, entry(name).path)) << out.requests.size() << " requests";
      seen.insert(item.label);
    }
  }
  // A label outside the map has already stopped the test, so equal sizes mean that all ten
  // promised labels were really offered.
  EXPECT_EQ(seen.size(), promised.size()) << "some items were never offered";
}

TEST_F(MenuChoice, RemoveFromFavoritesRemovesOnlyThatFolder) {
  // The second favorite is there to show that the others survive; it need not exist on disk.
  favorites = {root / "docs", root / "other"};
  auto items = menu_for("docs");
  auto it = std::find_if(items.begin(), items.end(), [](auto& i) { return i.label == "Remove from favorites"; });
  ASSERT_NE(it, items.end());
  PaneOutcome out = choose("docs", *it);
  EXPECT_TRUE(only<SaveConfig>(out));
  EXPECT_EQ(favorites, std::vector<fs::path>{root / "other"});
}

TEST(EntryMenuText, ShortcutsAndFrench) {
  qmtest::ScopedLanguages languages(Lang::En);
  // A favorite local zip gives Open 0, Edit 1, Rename 2, the favorites item 3, the two extract
  // items 4 and 5, Delete 6 and Properties 7. The indices below rely on this order.
  auto items = entry_menu_items("zip", false, true, false, false);
  EXPECT_EQ(items[0].shortcut, "Enter");
  EXPECT_EQ(items[1].shortcut, "F4");
  EXPECT_EQ(items[2].shortcut, "F2");
  EXPECT_EQ(items[6].shortcut, "Del");
  EXPECT_FALSE(items[3].shortcut);
  set_languages(Lang::Fr);
  // Built again after the switch, because the language is applied when the items are made.
  auto fr = entry_menu_items("zip", false, true, false, false);
  EXPECT_EQ(fr[0].label, "Ouvrir");
  EXPECT_EQ(fr[0].shortcut, "Entree");
  EXPECT_EQ(fr[3].label, "Retirer des favoris");
  EXPECT_EQ(fr[6].shortcut, "Suppr");
  // The same actions behind the French labels.
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(fr[i].action, items[i].action) << i;
}

}  // namespace
}  // namespace quillmoor

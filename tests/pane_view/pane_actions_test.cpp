/*
 * Checks how the things a pane view reports, such as clicks, menu choices, tab strip use, typed
 * paths and drags, change a tab and turn into requests for the application. Most tests list a real
 * temporary folder, fill in a report, pass it to one of the apply functions and then look in two
 * places: the tab for cursor, selection, sorting and path, and the PaneOutcome for requests and
 * make_active. Reports name entries by their index in the current listing, so an index holds only
 * until the folder is listed or sorted again. The table-driven fixtures build on PaneActions and
 * share its folder and helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "text/lang.h"
#include "languages.h"
#include "pane_view/pane_actions.h"
#include "pane_test_files.h"
#include "quillops/operation.h"
#include "case_names.h"

namespace quillmoor {
namespace {

using qmtest::make_file;

// work/ holds: .. , sub/ (folder), a.txt, b.txt, c.png, d.png, e.mp4 (names sort folders first)
class PaneActions : public ::testing::Test {
 protected:
  qmtest::ScopedLanguages languages_{Lang::En};
  // The sizes matter later: c.png and d.png tie at 5, e.mp4 has 7, a.txt 10 and b.txt 2000, which
  // makes the order by size differ from the order by name. The files must exist before the tab is
  // built, since that is when it lists them.
  void SetUp() override {
    root = dir / "work";
    fs::create_directories(root / "sub");
    make_file(root / "a.txt", 10);
    make_file(root / "b.txt", 2000);
    make_file(root / "c.png", 5);
    make_file(root / "d.png", 5);
    make_file(root / "e.mp4", 7);
    tab.emplace(root);
    // Fixes the indices used as plain numbers in the tables: ".." is 0, sub 1, a.txt 2, b.txt 3,
    // c.png 4, d.png 5 and e.mp4 6. A failure here keeps the test body from running with wrong
    // ones.
    ASSERT_EQ(qmtest::names_of(tab->entries),
              (std::vector<std::string>{"..", "sub", "a.txt", "b.txt", "c.png", "d.png", "e.mp4"}));
  }
  size_t index_of(const std::string& name) const {
    for (size_t i = 0; i < tab->entries.size(); ++i)
      if (tab->entries[i].name == name) return i;
    // The test is marked as failed and goes on with index 0, the ".." entry, so later failures may
    // only follow from this one.
    ADD_FAILURE() << name;
    return 0;
  }
  // The selection holds paths. Going through the listing turns them into names, and a selected
  // path that is not listed does not show up.
  std::set<std::string> selected_names() const {
    std::set<std::string> out;
    for (const auto& e : tab->entries)
      if (tab->selection.contains(e.path)) out.insert(e.name);
    return out;
  }
  // Applies one report with a new outcome, so requests never pile up between calls, while tab and
  // favorites keep their changes. The side is Right, which requests then have to carry.
  PaneOutcome act(ListingReport r, bool ctrl = false, bool shift = false) {
    PaneOutcome out;
    apply_pane_action(*tab, favorites, PaneSide::Right, ctrl, shift, r, out);
    return out;
  }
  PaneOutcome menu(const std::string& name, PaneAction a) {
    ListingReport r;
    r.menu_action = std::pair{index_of(name), a};
    return act(r);
  }
  qmtest::TempDir dir;
  fs::path root;
  std::optional<Tab> tab;
  std::vector<fs::path> favorites;
};

// cursor and click are listing indices; cursor is also the fixed end of a shift range.
struct ClickCase {
  const char* what;
  size_t cursor;
  std::set<std::string> before;
  bool ctrl, shift;
  size_t click;
  std::set<std::string> after;
};

// Takes the parameter through WithParamInterface because PaneActions already derives from Test;
// TestWithParam would bring in a second Test base.
class SelectionRules : public PaneActions, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(SelectionRules, Click) {
  const ClickCase& c = GetParam();
  // Set directly, without a click, so that the selection listed in the row is the only one at the
  // start.
  tab->cursor = c.cursor;
  for (const auto& n : c.before) tab->selection.insert(tab->entries[index_of(n)].path);
  ListingReport r;
  r.clicked = c.click;
  PaneOutcome out = act(r, c.ctrl, c.shift);
  EXPECT_TRUE(out.make_active) << c.what;
  EXPECT_EQ(selected_names(), c.after) << c.what;
  EXPECT_EQ(tab->cursor, c.click) << c.what;
}

// From cursor 3, a shift click on 5 adds entries 3 to 5 to the selected e.mp4, and one on 1 takes
// 1 to 3. With ctrl and shift together only entry 5 is toggled, where a range from cursor 2 would
// have taken four entries. A plain click on ".." moves the cursor but neither selects it nor
// clears a.txt.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectionRules,
    ::testing::Values(ClickCase{"plain click replaces", 0, {"a.txt", "b.txt"}, false, false, 4, {"c.png"}},
                      ClickCase{"ctrl adds", 0, {"a.txt"}, true, false, 4, {"a.txt", "c.png"}},
                      ClickCase{"ctrl removes", 0, {"a.txt", "c.png"}, true, false, 4, {"a.txt"}},
                      ClickCase{"ctrl wins over shift", 2, {}, true, true, 5, {"d.png"}},
                      ClickCase{"shift range keeps the rest", 3, {"e.mp4"}, false, true, 5,
                                {"b.txt", "c.png", "d.png", "e.mp4"}},
                      ClickCase{"shift range upwards", 3, {}, false, true, 1, {"sub", "a.txt", "b.txt"}},
                      ClickCase{".. keeps the selection", 3, {"a.txt"}, false, false, 0, {"a.txt"}}),
    qmtest::case_names([](const ClickCase& c) { return c.what; }));

TEST_F(PaneActions, OutsideIndexOnlyActivates) {
  tab->cursor = 2;
  ListingReport r;
  // There are seven entries, so 99 is out of range in each of the four fields that carry an index.
  // Even the Delete choice must come to nothing, yet the pane still becomes the active one.
  r.clicked = 99;
  r.secondary_clicked = 99;
  r.double_clicked = 99;
  r.menu_action = std::pair{size_t(99), PaneAction::Delete};
  PaneOutcome out = act(r);
  EXPECT_TRUE(out.make_active);
  EXPECT_TRUE(out.requests.empty());
  EXPECT_EQ(tab->cursor, 2u);
}

TEST_F(PaneActions, SecondaryClickKeepsAMultipleSelection) {
  for (auto n : {"a.txt", "b.txt"}) tab->selection.insert(tab->entries[index_of(n)].path);
  tab->cursor = index_of("a.txt");
  ListingReport r;
  r.secondary_clicked = index_of("b.txt");
  act(r);
  // b.txt belongs to the selection, so a right click leaves both names selected and the cursor on
  // a.txt. This keeps the group together for menu actions that use it, such as converting images.
  EXPECT_EQ(selected_names(), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(tab->cursor, index_of("a.txt"));
  // e.mp4 is not selected, so it replaces the group and takes the cursor.
  r.secondary_clicked = index_of("e.mp4");
  act(r);
  EXPECT_EQ(selected_names(), (std::set<std::string>{"e.mp4"}));
  EXPECT_EQ(tab->cursor, index_of("e.mp4"));
}

// Space and Insert toggle the cursor entry and move on; the application's
// key handling calls this on the active tab.
TEST_F(PaneActions, SpaceAndInsertToggleAndAdvance) {
  tab->cursor = index_of("a.txt");
  tab->toggle_select_and_advance();
  EXPECT_EQ(selected_names(), (std::set<std::string>{"a.txt"}));
  EXPECT_EQ(tab->cursor, index_of("b.txt"));
  // The first toggle moved the cursor on to b.txt; without putting it back, the second would
  // select b.txt instead of clearing a.txt.
  tab->cursor = index_of("a.txt");
  tab->toggle_select_and_advance();
  EXPECT_TRUE(selected_names().empty());
}

TEST_F(PaneActions, DoubleClickSelectsThenOpens) {
  ListingReport r;
  // A double click is reported together with a click on the same entry. The click adds no request
  // of its own, so exactly one is left: opening the parent folder that ".." stands for.
  r.clicked = 0;
  r.double_clicked = 0;
  PaneOutcome out = act(r);
  ASSERT_EQ(out.requests.size(), 1u);
  auto open = std::get<OpenEntry>(out.requests[0]);
  EXPECT_TRUE(open.is_dir);
  EXPECT_TRUE(path_equal(open.path, dir.path()));
  EXPECT_EQ(open.side, PaneSide::Right);
}

TEST_F(PaneActions, MenuDialogs) {
  // Two entries are selected, yet Rename, Delete and Properties below concern only the entry whose
  // menu was opened.
  for (auto n : {"a.txt", "b.txt"}) tab->selection.insert(tab->entries[index_of(n)].path);
  // at(0) throws on an empty list and std::get on another type, so a wrong outcome fails the test
  // in either case.
  auto rename = std::get<RenameDialog>(menu("b.txt", PaneAction::Rename).requests.at(0));
  EXPECT_EQ(rename.proposed_name, "b.txt");
  auto del = std::get<ConfirmDeleteDialog>(menu("b.txt", PaneAction::Delete).requests.at(0));
  EXPECT_EQ(del.paths, (std::vector<fs::path>{root / "b.txt"}));
  EXPECT_FALSE(del.permanent);
  auto file = std::get<PropertiesDialog>(menu("b.txt", PaneAction::Properties).requests.at(0));
  EXPECT_EQ(std::tie(file.files, file.folders, file.total_size), std::make_tuple(1u, 0u, 2000u));
  // The folder counts as one folder of size 0. It is empty, so this does not tell how a filled
  // folder is measured.
  auto folder = std::get<PropertiesDialog>(menu("sub", PaneAction::Properties).requests.at(0));
  EXPECT_EQ(std::tie(folder.files, folder.folders, folder.total_size), std::make_tuple(0u, 1u, 0u));
  EXPECT_TRUE(std::holds_alternative<EditFile>(menu("a.txt", PaneAction::Edit).requests.at(0)));
  EXPECT_TRUE(std::holds_alternative<OpenEntry>(menu("sub", PaneAction::Open).requests.at(0)));
  EXPECT_TRUE(std::holds_alternative<CompressVideoJob>(menu("e.mp4", PaneAction::CompressVideo).requests.at(0)));
  // The action itself does not look at the extension: a.txt gets the picker too. Offering the item
  // only for archives is up to the menu.
  auto picker = std::get<ExtractToPicker>(menu("a.txt", PaneAction::ExtractTo).requests.at(0));
  EXPECT_EQ(picker.title, "Extract to");
  EXPECT_TRUE(path_equal(picker.start_folder, root));
  // A Latin-1 name, listed with U+FFFD: the dialog gets its exact bytes.
  make_file(root / "caf\xE9.txt", 3);
  // A new tab lists the file just made, and the earlier selection goes with the old one.
  tab.emplace(root);
  // Looked up by the name as displayed, because the raw byte is not in the listing's text.
  auto latin1 = std::get<RenameDialog>(menu("caf\xEF\xBF\xBD.txt", PaneAction::Rename).requests.at(0));
  EXPECT_EQ(latin1.proposed_name, "caf\xE9.txt");
}

TEST_F(PaneActions, ToggleFavoriteAddsThenRemovesAndSaves) {
  auto out = menu("sub", PaneAction::ToggleFavorite);
  EXPECT_EQ(favorites, (std::vector<fs::path>{root / "sub"}));
  EXPECT_TRUE(std::holds_alternative<SaveConfig>(out.requests.at(0)));
  // Put in front so that the removal has to find sub by its path; clearing the list or dropping
  // its first entry would fail.
  favorites.insert(favorites.begin(), root / "a.txt");
  menu("sub", PaneAction::ToggleFavorite);
  EXPECT_EQ(favorites, (std::vector<fs::path>{root / "a.txt"}));
}

TEST_F(PaneActions, ConvertTakesTheSelectedImagesOnlyWhenTheEntryIsSelected) {
  for (auto n : {"a.txt", "c.png", "d.png"}) tab->selection.insert(tab->entries[index_of(n)].path);
  auto all = std::get<ConvertImagesDialog>(menu("c.png", PaneAction::ConvertResize).requests.at(0));
  // a.txt is selected too but is no image, so it is left out.
  EXPECT_EQ(all.paths, (std::vector<fs::path>{root / "c.png", root / "d.png"}));
  tab->selection.clear();
  tab->selection.insert(root / "a.txt");
  // d.png is outside the selection, so it is converted alone and the selected a.txt plays no part.
  auto one = std::get<ConvertImagesDialog>(menu("d.png", PaneAction::ConvertResize).requests.at(0));
  EXPECT_EQ(one.paths, (std::vector<fs::path>{root / "d.png"}));
}

TEST_F(PaneActions, ExtractHereSkipsEveryExistingName) {
  fs::create_directory(root / "photos");
  make_file(root / "photos (2)");
  // "photos" is taken by a folder and "photos (2)" by a file; both count as taken, so the first
  // free name has the number 3.
  EXPECT_EQ(extract_here_destination(root / "photos.zip"), root / "photos (3)");
  // Only the last extension is removed.
  EXPECT_EQ(extract_here_destination(root / "set.tar.zip"), root / "set.tar");
  make_file(root / "z.zip");
  // Lists the folder again; until then z.zip has no index for menu() to find.
  tab->navigate(false);
  auto job = std::get<ExtractJob>(menu("z.zip", PaneAction::ExtractHere).requests.at(0));
  EXPECT_EQ(job.destination, root / "z");
  EXPECT_EQ(job.volumes.size(), 1u);  // archive and destination share one mount
  EXPECT_EQ(job.label, "Extract to " + (root / "z").string());
}

TEST_F(PaneActions, VolumePrefixesKeepOrderAndDropRelativePaths) {
  // Relative paths have no volume, so of the three only root yields a key.
  auto keys = collect_volume_prefixes({"relative/x", root, "other/relative"});
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], quillops::path_volume_prefix(root));
}

TEST_F(PaneActions, SortClicksFlipAndReset) {
  apply_sort_click(*tab, SortColumn::Size, false);
  EXPECT_EQ(tab->sort_order, SortOrder::Asc);
  // By size the files run 5, 5, 7, 10, 2000, while ".." and sub stay in front whatever the column.
  EXPECT_EQ(qmtest::names_of(tab->entries),
            (std::vector<std::string>{"..", "sub", "c.png", "d.png", "e.mp4", "a.txt", "b.txt"}));
  apply_sort_click(*tab, SortColumn::Size, false);
  EXPECT_EQ(tab->sort_order, SortOrder::Desc);
  // Index 2 is the first place after ".." and sub, so the largest file now stands there.
  EXPECT_EQ(tab->entries[2].name, "b.txt");
  apply_sort_click(*tab, SortColumn::Extension, false);
  EXPECT_EQ(tab->sort_column, SortColumn::Extension);
  // A different column starts ascending again although the last order was descending.
  EXPECT_EQ(tab->sort_order, SortOrder::Asc);
  EXPECT_EQ(qmtest::names_of(tab->entries),
            (std::vector<std::string>{"..", "sub", "e.mp4", "c.png", "d.png", "a.txt", "b.txt"}));
}

struct TypedCase {
  const char* what;
  std::string text;  // "$" stands for the test folder
  bool opens;
};

class TypedPath : public PaneActions, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedPath, OpensOrRefuses) {
  const TypedCase& c = GetParam();
  std::string text = c.text;
  // Puts the test folder in place of the first "$". Rows without one go in as they are.
  if (auto at = text.find('$'); at != std::string::npos) text.replace(at, 1, root.string());
  // The field holds the typed text first, as it would after typing; otherwise the check that a
  // refusal restores the folder's path would prove nothing.
  tab->path_text = text;
  PaneOutcome out;
  apply_typed_path(*tab, text, false, out);
  if (c.opens) {
    // A folder that opens changes the tab directly and leaves no request behind.
    EXPECT_TRUE(out.requests.empty()) << c.what;
    EXPECT_TRUE(path_equal(tab->path, root / "sub")) << c.what;
  } else {
    ASSERT_EQ(out.requests.size(), 1u) << c.what;
    auto err = std::get<ShowError>(out.requests[0]);
    EXPECT_EQ(err.title, "Path not found");
    EXPECT_TRUE(err.detail.ends_with("\" is not an accessible folder.")) << err.detail;
    EXPECT_EQ(tab->path_text, root.string()) << c.what;
    EXPECT_TRUE(path_equal(tab->path, root));
  }
}

// The no-break, ideographic and em spaces are trimmed like ordinary ones. a.txt exists but is
// refused because it is no folder, the inner addresses of remote and archive tabs cannot be typed
// in, and a blank field is an error, not a way to stay where one is.
INSTANTIATE_TEST_SUITE_P(Cases, TypedPath,
                         ::testing::Values(TypedCase{"folder with spaces", "  $/sub \t", true},
                                           TypedCase{"folder with unicode spaces", "\u00A0$/sub\u3000\u2003", true},
                                           TypedCase{"file", "$/a.txt", false},
                                           TypedCase{"missing", "$/nope", false},
                                           TypedCase{"remote root", "\\REMOTE\\sftp\\host_22", false},
                                           TypedCase{"archive root", "\\ARCHIVE\\1", false},
                                           TypedCase{"empty", "   ", false}),
    qmtest::case_names([](const TypedCase& c) { return c.what; }));

// A refused address in a server tab gives the field back the address it
// showed, never the tab's inner path.
TEST_F(PaneActions, ARefusedPathInAServerTabShowsTheServerAddressAgain) {
  RemoteConnection c;
  c.protocol = RemoteProtocol::Sftp;
  c.host = "nas";
  c.port = 2222;
  c.username = "me";
  c.root_path = "/srv";
  Tab remote = Tab::new_remote(RemoteSession{c, remote_location_prefix(c), nullptr});
  // A copy, since path_text is overwritten below. The shown address joins protocol, user, host,
  // port and root path from the connection above.
  const std::string shown = remote.path_text;
  ASSERT_EQ(shown, "sftp://me@nas:2222/srv");
  remote.path_text = "sftp://me@elsewhere/nope";
  PaneOutcome out;
  apply_typed_path(remote, remote.path_text, false, out);
  ASSERT_EQ(out.requests.size(), 1u);
  EXPECT_EQ(remote.path_text, shown);
}

TEST_F(PaneActions, TypedPathDetailQuotesTheTrimmedText) {
  PaneOutcome out;
  apply_typed_path(*tab, "  /nowhere/x  ", false, out);
  EXPECT_EQ(std::get<ShowError>(out.requests.at(0)).detail, "\"/nowhere/x\" is not an accessible folder.");
}

class TabStrip : public ::testing::Test {
 protected:
  qmtest::ScopedLanguages languages_{Lang::En};
  void SetUp() override {
    for (auto n : {"a", "b", "c"}) fs::create_directories(dir / n);
    // The pane starts with one tab and the other two are appended straight to its list, so the
    // strip code under test has no part in the setup. Each title is the folder's name.
    pane.emplace(dir / "a");
    pane->tabs.emplace_back(dir / "b");
    pane->tabs.emplace_back(dir / "c");
  }
  std::string active_title() const { return pane->active_tab().title(); }
  qmtest::TempDir dir;
  std::optional<Pane> pane;
};

TEST_F(TabStrip, PinnedTabRefusesToClose) {
  pane->active = 1;
  pane->tabs[1].pinned = true;
  PaneOutcome out;
  // The lambda builds a report with one field set, so nothing else in it can affect the result.
  apply_tab_strip_report(*pane, [] { TabStripReport r; r.tab_to_close = 1; return r; }(), false, out);
  EXPECT_EQ(pane->tabs.size(), 3u);
  EXPECT_TRUE(pane->tabs[1].pinned);
  ASSERT_EQ(out.requests.size(), 1u);
  EXPECT_EQ(std::get<SetStatus>(out.requests[0]).text,
            "Tab pinned: cannot close it (click its pin to unpin it).");
  EXPECT_FALSE(out.make_active);
  // The same outcome is passed on, so its earlier request stays in the list; from here only the
  // pane is checked. Once unpinned, tab 1 closes and c moves into the active index 1.
  apply_tab_strip_report(*pane, [] { TabStripReport r; r.pin_toggle = 1; return r; }(), false, out);
  apply_tab_strip_report(*pane, [] { TabStripReport r; r.tab_to_close = 1; return r; }(), false, out);
  EXPECT_EQ(pane->tabs.size(), 2u);
  EXPECT_EQ(active_title(), "c");
}

TEST_F(TabStrip, ClosingTheLastShowsTheNewLastAndOneTabStays) {
  pane->active = 2;
  PaneOutcome out;
  // Index 2 no longer exists after this, so the active index has to fall back to 1, which is b.
  apply_tab_strip_report(*pane, [] { TabStripReport r; r.tab_to_close = 2; return r; }(), false, out);
  EXPECT_EQ(active_title(), "b");
  apply_tab_strip_report(*pane, [] { TabStripReport r; r.tab_to_close = 1; return r; }(), false, out);
  // The last remaining tab cannot be closed, and index 7 below is out of range and ignored.
  apply_tab_strip_report(*pane, [] { TabStripReport r; r.tab_to_close = 0; return r; }(), false, out);
  EXPECT_EQ(pane->tabs.size(), 1u);
  apply_tab_strip_report(*pane, [] { TabStripReport r; r.tab_to_close = 7; return r; }(), false, out);
  EXPECT_EQ(pane->tabs.size(), 1u);
}

TEST_F(TabStrip, ActivateAndNewTabMakeTheSideActive) {
  PaneOutcome out;
  apply_tab_strip_report(*pane, [] { TabStripReport r; r.tab_to_activate = 2; r.side_clicked = true; return r; }(), false, out);
  EXPECT_EQ(pane->active, 2u);
  EXPECT_TRUE(out.make_active);
  apply_tab_strip_report(*pane, [] { TabStripReport r; r.new_tab = true; r.side_clicked = true; return r; }(), false, out);
  EXPECT_EQ(pane->tabs.size(), 4u);
  EXPECT_EQ(pane->active, 3u);
  // The new tab goes to the end, becomes active and shows the folder of the tab that was active
  // before, c.
  EXPECT_EQ(active_title(), "c");
}

TEST_F(PaneActions, DragCarriesTheSelectionOrTheEntryAlone) {
  for (auto n : {"a.txt", "c.png", "d.png"}) tab->selection.insert(tab->entries[index_of(n)].path);
  auto three = begin_drag(*tab, index_of("c.png"));
  // Dragging a selected entry takes the whole selection, in listing order rather than starting
  // with the dragged entry.
  EXPECT_EQ(three, (std::vector<fs::path>{root / "a.txt", root / "c.png", root / "d.png"}));
  auto one = begin_drag(*tab, index_of("b.txt"));
  EXPECT_EQ(one, (std::vector<fs::path>{root / "b.txt"}));
  // An entry outside the selection replaces it and takes the cursor, so what is highlighted is
  // what is being dragged.
  EXPECT_EQ(selected_names(), (std::set<std::string>{"b.txt"}));
  EXPECT_EQ(tab->cursor, index_of("b.txt"));
  // An empty result means that no drag begins: ".." cannot be dragged, and 99 is out of range.
  EXPECT_FALSE(begin_drag(*tab, 0));
  EXPECT_FALSE(begin_drag(*tab, 99));
}

TEST_F(PaneActions, ReportAppliesInOrderAndClearsTheScrollRequest) {
  Pane pane(root);
  pane.active_tab().scroll_to_cursor = true;
  PaneViewReport r;
  r.sort_click = SortColumn::Size;
  // Index 2 is a.txt in the order by name but c.png once sorted by size, so the checks below tell
  // whether the sort came before the click.
  r.listing.clicked = 2;
  r.listing.drag_started = 2;
  r.scroll_to_cursor_shown = true;
  r.toolbar = ToolbarButton::CopyToOther;
  PaneOutcome out;
  apply_pane_view_report(pane, PaneSide::Left, favorites, false, r, out);
  const Tab& t = pane.active_tab();
  EXPECT_FALSE(t.scroll_to_cursor);
  EXPECT_EQ(t.sort_column, SortColumn::Size);
  EXPECT_EQ(t.entries[2].name, "c.png");  // the click applies to the newly sorted listing
  EXPECT_TRUE(t.selection.contains(root / "c.png"));
  // The toolbar's copy comes before the drag, and the click and the sort add no request.
  ASSERT_EQ(out.requests.size(), 2u);
  EXPECT_TRUE(std::get<CopyOrMoveToOtherPane>(out.requests[0]).is_move == false);
  EXPECT_EQ(std::get<StartDrag>(out.requests[1]).paths, (std::vector<fs::path>{root / "c.png"}));
}

}  // namespace
}  // namespace quillmoor

// The command palette's list without a window: the command table, the rows
// built from real folders, the filter, the selection rules and the label
// highlight.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "chrome/command_palette.h"
#include "chrome/commands.h"
#include "text/lang.h"
#include "pictures/lucide.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

using C = PaletteCommand;

// Exercises the palette as plain data, from the command table to the pieces of a highlighted
// label. Table rows come first in the list that build_palette_rows returns, followed by places to
// go to, and filter_palette_rows narrows that list with text normalised by palette_filter_text.
// The PaletteRows fixture uses real folders because recent folders that no longer exist are left
// out. A selection is clamped to the row count before it is stepped, and labels() reduces rows to
// their texts so that results can be compared in order.
std::vector<std::string> labels(const std::vector<PaletteItem>& rows) {
  std::vector<std::string> out;
  for (const PaletteItem& r : rows) out.push_back(r.label);
  return out;
}

TEST(PaletteTable, HoldsEveryCommandOnceWithItsTextsAndAKnownIcon) {
  auto table = palette_command_table();
  ASSERT_EQ(table.size(), kPaletteCommandCount);
  std::set<C> seen;
  for (const PaletteCommandRow& row : table) {
    // insert() reports false for a command already seen. Together with the size check above, this
    // means the table holds kPaletteCommandCount different commands.
    EXPECT_TRUE(seen.insert(row.command).second) << row.label_en;
    EXPECT_NE(find_lucide_icon(command_icon(row.runs)), nullptr) << row.label_en;
    for (Lang lang : {Lang::En, Lang::Fr}) {
      // A command may have no hint at all, but a hint that is present must have text.
      if (auto hint = palette_command_hint(row, lang)) {
        EXPECT_FALSE(hint->empty()) << row.label_en;
      }
    }
    // Addresses are compared, not contents: the lookup must return the table's own row rather than
    // an equal copy.
    EXPECT_EQ(&palette_command_row(row.command), &row);
  }
  // display order differs from the enumeration: disk usage comes after the journal
  auto at = [&](C c) {
    // The distance from the start is the display position, counted from 0. A command that is not
    // found gives the table's size, which matches none of the positions expected below.
    return std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.command == c; }) - table.begin();
  };
  EXPECT_EQ(at(C::NewFolder), 0);
  EXPECT_EQ(at(C::UndoLastOperation), 19);
  EXPECT_EQ(at(C::OperationsJournal), 20);
  EXPECT_EQ(at(C::AnalyzeDiskUsage), 21);
  EXPECT_EQ(at(C::OpenDiagnosticLog), 29);
  const PaletteCommandRow& zoom_out = table[size_t(at(C::ZoomOut))];
  EXPECT_EQ(palette_command_hint(zoom_out, Lang::En), "Ctrl \u2212");  // the minus sign, not a hyphen
  const PaletteCommandRow& del = table[size_t(at(C::DeletePermanently))];
  EXPECT_EQ(palette_command_hint(del, Lang::Fr), "Maj+Suppr");
}


// Every command row as the user sees it, in display order: label, key and
// icon in both languages.
TEST(PaletteTable, EveryRowShowsItsLabelKeyAndIcon) {
  struct Row {
    const char *en, *fr, *key_en, *key_fr, *icon;
  };
  const Row want[] = {
      {"New folder", "Nouveau dossier", "F7", "F7", "folder-plus"},
      {"New file", "Nouveau fichier", nullptr, nullptr, "file-plus"},
      {"Rename", "Renommer", "F2", "F2", "pencil"},
      {"Batch rename", "Renommage par lot", "Ctrl+M", "Ctrl+M", "replace"},
      {"Delete (recycle bin)", "Supprimer (corbeille)", "Del", "Suppr", "trash-2"},
      {"Delete permanently", "Supprimer definitivement", "Shift+Del", "Maj+Suppr", "trash-2"},
      {"Copy to the other pane", "Copier vers l'autre panneau", "F5", "F5", "copy"},
      {"Move to the other pane", "Deplacer vers l'autre panneau", "F6", "F6", "scissors"},
      {"Paste", "Coller", "Ctrl+V", "Ctrl+V", "download"},
      {"Refresh", "Actualiser", "Ctrl+R", "Ctrl+R", "rotate-cw"},
      {"Show/hide hidden files", "Afficher/masquer les fichiers caches", "Ctrl+H", "Ctrl+H", "eye-off"},
      {"Show/hide the sidebar", "Afficher/masquer la barre laterale", "F9", "F9", "panel-left"},
      {"Quick preview", "Apercu rapide", "F3", "F3", "zoom-in"},
      {"Edit", "Editer", "F4", "F4", "file-pen-line"},
      {"New tab", "Nouvel onglet", "Ctrl+T", "Ctrl+T", "plus"},
      {"Close tab", "Fermer l'onglet", "Ctrl+W", "Ctrl+W", "x"},
      {"Search by name/content", "Rechercher par nom/contenu", "Alt+F7", "Alt+F7", "search"},
      {"Compress selection to zip", "Compresser la selection en zip", nullptr, nullptr, "archive"},
      {"Compare and sync the panes", "Comparer et synchroniser les panneaux", "Ctrl+Shift+S", "Ctrl+Maj+S",
       "git-compare-arrows"},
      {"Undo the last operation", "Annuler la derniere operation", "Ctrl+Z", "Ctrl+Z", "undo-2"},
      {"Operations journal", "Journal des operations", nullptr, nullptr, "history"},
      {"Analyze disk usage", "Analyser l'espace disque", "Ctrl+Shift+D", "Ctrl+Maj+D", "hard-drive"},
      {"FTP/SFTP/WebDAV connection", "Connexion FTP/SFTP/WebDAV", "Ctrl+N", "Ctrl+N", "globe"},
      {"Help - Keyboard shortcuts", "Aide - Raccourcis clavier", "F1", "F1", "circle-help"},
      {"Save layout (active session)", "Enregistrer la disposition (session active)", nullptr, nullptr, "save"},
      {"Pin/unpin the active tab", "Epingler/detacher l'onglet actif", nullptr, nullptr, "pin"},
      {"Zoom in", "Agrandir l'interface", "Ctrl +", "Ctrl +", "zoom-in"},
      {"Zoom out", "Reduire l'interface", "Ctrl \u2212", "Ctrl \u2212", "zoom-out"},
      {"Actual size", "Taille reelle", "Ctrl 0", "Ctrl 0", "undo-2"},
      {"Open the diagnostic log", "Ouvrir le journal de diagnostic", nullptr, nullptr, "file-text"},
  };
  const std::vector<fs::path> none;
  const std::vector<DriveInfo> no_drives;
  const Pane left{"/"}, right{"/"};
  const std::vector<PaletteItem> en = build_palette_rows({none, no_drives, left, right, Lang::En});
  const std::vector<PaletteItem> fr = build_palette_rows({none, no_drives, left, right, Lang::Fr});
  // At least, not exactly: the open tabs of the two panes add rows after the commands. Stopping
  // here on a short list also keeps the indexing below in range.
  ASSERT_GE(en.size(), std::size(want));
  ASSERT_GE(fr.size(), std::size(want));
  // A null key becomes nullopt, so the row must have no hint; an empty string would not match.
  auto key = [](const char* k) { return k ? std::optional<std::string>(k) : std::nullopt; };
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].en);
    EXPECT_EQ(en[i].label, want[i].en);
    EXPECT_EQ(fr[i].label, want[i].fr);
    EXPECT_EQ(en[i].hint, key(want[i].key_en));
    EXPECT_EQ(fr[i].hint, key(want[i].key_fr));
    EXPECT_EQ(en[i].icon, want[i].icon);
    EXPECT_EQ(fr[i].icon, want[i].icon);
  }
}

class PaletteRows : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"left", "right", "Copy of photos", "music", "h1", "h2", "gone"})
      fs::create_directories(dir(name));
  }
  fs::path dir(std::string_view name) const { return tmp_.path() / name; }
  // Reads the fixture's fields at the time of the call, so a test must change tabs or history
  // before calling it.
  std::vector<PaletteItem> rows(Lang lang = Lang::En) const {
    return build_palette_rows({favorites_, drives_, left_, right_, lang});
  }

  // Declared first because the favourites and panes below take their paths from it. Those
  // initialisers run before SetUp() creates the folders.
  qmtest::TempDir tmp_;
  std::vector<fs::path> favorites_{tmp_.path() / "music", tmp_.path() / "Copy of photos"};
  // The two drives differ in their last flag, and their rows differ in icon: hard-drive for the
  // first, globe for the second. The trailing slash on the first root shows that the label is
  // trimmed while the target is not.
  std::vector<DriveInfo> drives_{{"/media/data/", "Data", 0, 0, false, false}, {"/mnt/nas", "nas", 0, 0, false, true}};
  Pane left_{tmp_.path() / "left"};
  Pane right_{tmp_.path() / "right"};
};

TEST_F(PaletteRows, EmptyQueryListsCommandsThenFavouritesDrivesTabsAndRecentFolders) {
  left_.tabs[0].back = {dir("h1")};
  std::vector<PaletteItem> all = rows();
  // 30 commands, 2 favourites, 2 drives, 2 open tabs and 1 recent folder make 37 rows. The groups
  // therefore start at indexes 0, 30, 32, 34 and 36, which the checks below rely on.
  ASSERT_EQ(all.size(), 30u + 2 + 2 + 2 + 1);
  for (size_t i = 0; i < 30; ++i) EXPECT_EQ(all[i].section, PaletteSection::Commands) << i;
  EXPECT_EQ(all[0].label, "New folder");
  EXPECT_EQ(all[0].hint, "F7");
  EXPECT_FALSE(all[1].hint.has_value());  // "New file" has no key
  EXPECT_EQ(all[29].label, "Open the diagnostic log");

  const PaletteItem& home = all[30];
  EXPECT_EQ(home.label, "music");
  EXPECT_EQ(home.icon, "house");
  EXPECT_EQ(home.hint, "favorite");
  EXPECT_EQ(home.action, PaletteAction(palette::GoTo{dir("music")}));
  EXPECT_EQ(all[31].icon, "folder");

  EXPECT_EQ(all[32].label, "Data  /media/data");
  EXPECT_EQ(all[32].icon, "hard-drive");
  EXPECT_EQ(all[32].action, PaletteAction(palette::GoTo{"/media/data/"}));  // the root as stored
  EXPECT_EQ(all[33].icon, "globe");

  EXPECT_EQ(all[34].label, "left");
  EXPECT_EQ(all[34].hint, "open tab (L)");
  EXPECT_EQ(all[34].action, PaletteAction(palette::OpenTab{PaneSide::Left, 0}));
  EXPECT_EQ(all[35].hint, "open tab (R)");
  EXPECT_EQ(all[36].label, "h1");
  EXPECT_EQ(all[36].icon, "clock");
  EXPECT_EQ(all[36].hint, "recent");
  for (size_t i = 30; i < all.size(); ++i) EXPECT_EQ(all[i].section, PaletteSection::GoTo) << i;
}

TEST_F(PaletteRows, FrenchTextsComeFromTheLanguageGiven) {
  std::vector<PaletteItem> all = rows(Lang::Fr);
  EXPECT_EQ(all[0].label, "Nouveau dossier");
  EXPECT_EQ(all[4].hint, "Suppr");
  // The positions are those of the English list: favourites from 30, drives from 32, tabs from 34.
  // Recent folders come last, so having no history here shifts none of them.
  EXPECT_EQ(all[30].hint, "favori");
  EXPECT_EQ(all[32].hint, "disque");
  EXPECT_EQ(all[34].hint, "onglet ouvert (G)");
  EXPECT_EQ(all[35].hint, "onglet ouvert (D)");
}

TEST_F(PaletteRows, QueriesMatchLabelsOnlyWhateverTheirCaseAndSurroundingSpace) {
  // One match is a command and the other a favourite, so the expected order also shows that
  // filtering keeps the order of the full list.
  const std::vector<std::string> copy_rows{"Copy to the other pane", "Copy of photos"};
  struct Case {
    std::string query;
    std::vector<std::string> expected;
  };
  for (const Case& c : std::vector<Case>{{"copy", copy_rows},
                                         {"COPY", copy_rows},
                                         {"  copy ", copy_rows},
                                         {"\u00A0copy\u3000\t", copy_rows},
                                         {"f5", {}},        // hints are not searched
                                         {"favorite", {}},  // nor are the kinds
                                         {"of photos", {"Copy of photos"}}}) {
    EXPECT_EQ(labels(filter_palette_rows(rows(), palette_filter_text(c.query))), c.expected) << c.query;
  }
  // Spaces alone trim to an empty filter, which keeps every row instead of matching none.
  EXPECT_EQ(filter_palette_rows(rows(), palette_filter_text("   ")).size(), rows().size());
  // Lower-casing reaches beyond ASCII, and the surrounding spaces go.
  EXPECT_EQ(palette_filter_text(" \u00C9T\u00C9 "), "\u00E9t\u00E9");
}

TEST_F(PaletteRows, RecentFoldersAreDistinctExistingAndNeverTheActiveOnes) {
  // SetUp() created this folder; removing it leaves a history entry that points nowhere.
  fs::remove(dir("gone"));
  // The new tab has index 1, so its history counts only if every tab of a pane is read, not just
  // the first.
  right_.tabs.emplace_back(dir("right"));
  // newest last: h2 is the newest of the left tab
  left_.tabs[0].back = {dir("h1"), dir("right"), dir("gone"), dir("h2"), dir("left")};
  right_.tabs[1].back = {dir("h1"), dir("music"), dir("left")};
  // Read backwards, the left history drops "left" (active), keeps h2, drops "gone" (missing) and
  // "right" (active in the other pane), and keeps h1. The right pane's second tab then adds only
  // music, since "left" is active and h1 is already listed.
  EXPECT_EQ(palette_recent_folders(left_, right_),
            (std::vector<fs::path>{dir("h2"), dir("h1"), dir("music")}));
}

TEST_F(PaletteRows, AtMostEightRecentFolders) {
  std::vector<fs::path> history;
  for (int i = 0; i < 10; ++i) {
    history.push_back(dir(fmt::format("old{}", i)));
    // The folders must exist, or the existence check would drop them and the limit would never be
    // reached.
    fs::create_directories(history.back());
  }
  left_.tabs[0].back = history;
  std::vector<fs::path> recent = palette_recent_folders(left_, right_);
  ASSERT_EQ(recent.size(), 8u);
  EXPECT_EQ(recent.front(), dir("old9"));
  // Ten folders, newest first, run from old9 to old0; cutting after eight ends at old2 and loses
  // old1 and old0.
  EXPECT_EQ(recent.back(), dir("old2"));
}

TEST(PaletteDrive, LabelDropsTrailingSeparatorsButKeepsTheRoot) {
  auto drive = [](fs::path root, std::string label) {
    DriveInfo d;
    d.root = std::move(root);
    d.label = std::move(label);
    return d;
  };
  // Both trailing slashes go, not just one. In the next check the root is nothing but a separator,
  // and trimming it would leave an empty path.
  EXPECT_EQ(palette_drive_label(drive("/media/data//", "Data")), "Data  /media/data");
  EXPECT_EQ(palette_drive_label(drive("/", "System")), "System  /");
}

TEST(PaletteSelection, ClampsAndStepsWithoutWrapping) {
  struct Case {
    size_t selected, rows;
    bool down, up;
    size_t expected;
  };
  // Selection 6 of 3 rows is first clamped to 2, the last valid index, and stays there without a
  // key.
  for (const Case& c : std::vector<Case>{{6, 3, false, false, 2},
                                         {2, 3, true, false, 2},   // Down on the last row
                                         {0, 3, false, true, 0},   // Up on the first row
                                         {1, 3, true, false, 2},
                                         {1, 3, true, true, 1},    // Down then Up
                                         {5, 0, true, true, 0},
                                         {0, 1, true, false, 0}}) {
    // The clamp comes first because the list may have fewer rows than the old selection assumed.
    // With 0 rows, 5 becomes 0, and stepping must leave it at 0 rather than go below it.
    const size_t clamped = clamp_palette_selection(c.selected, c.rows);
    EXPECT_EQ(step_palette_selection(clamped, c.rows, c.down, c.up), c.expected)
        << c.selected << " of " << c.rows << " down " << c.down << " up " << c.up;
  }
}

TEST(PaletteHighlight, CutsTheStoredLabelAtCharacterBoundaries) {
  struct Case {
    std::string label, filter;
    // Empty when there is nothing to highlight; otherwise the text before, inside and after the
    // match, which joined together give the label back.
    std::optional<std::array<std::string, 3>> pieces;
  };
  for (const Case& c : std::vector<Case>{
           {"Copy to the other pane", "copy", {{"", "Copy", " to the other pane"}}},
           {"Show/hide hidden files", "hid", {{"Show/", "hid", "e hidden files"}}},  // first occurrence
           {"\u00C9t\u00C9 2024", "t\u00E9", {{"\u00C9", "t\u00C9", " 2024"}}},
           // U+0130 lower-cases to i + U+0307: a match ending inside it has no cut
           {"\u0130stanbul", "i", std::nullopt},
           {"\u0130stanbul", "i\u0307s", {{"", "\u0130s", "tanbul"}}},
           {"Rename", "", std::nullopt},
           {"Rename", "zip", std::nullopt}}) {
    // The filter goes in as written, without palette_filter_text, so the cases supply it already
    // in lower case. The pieces keep the label's own case: "copy" cuts out "Copy".
    auto cut = palette_label_highlight(c.label, c.filter);
    ASSERT_EQ(cut.has_value(), c.pieces.has_value()) << c.label << " / " << c.filter;
    // The assertion above has already established that both sides agree, so no cut here means none
    // was expected, and past this line both optionals hold a value.
    if (!cut) continue;
    EXPECT_EQ(std::string(cut->before), (*c.pieces)[0]);
    EXPECT_EQ(std::string(cut->match), (*c.pieces)[1]);
    EXPECT_EQ(std::string(cut->after), (*c.pieces)[2]);
  }
}

}  // namespace
}  // namespace quillmoor

// The keyboard-shortcuts help table: its forty rows and texts in both
// languages, the key texts written from the bindings.
#include <gtest/gtest.h>

#include "chrome/function_key_legend.h"
#include "chrome/shortcuts_help.h"

namespace quillmoor {
namespace {

// Rows are checked by position, so the order belongs to what is tested: a row inserted in the
// middle shifts the later ones and fails here even if its own text is right. The keys are compared
// in both languages, the descriptions mostly in French.
TEST(ShortcutsHelp, TheFortyRowsInOrderWithTheirKeysInBothLanguages) {
  const std::vector<ShortcutHelpLine> en = shortcut_help_table(Lang::En), fr = shortcut_help_table(Lang::Fr);
  // Both sizes must hold before going on, because the rows below index the tables up to 39.
  ASSERT_EQ(en.size(), 40u);
  ASSERT_EQ(fr.size(), 40u);
  struct Row {
    // One index serves both tables, so a shortcut has to stand in the same place in each language.
    size_t at;
    const char *key_en, *key_fr, *text_fr;
  };
  for (const Row& r : std::initializer_list<Row>{
           {0, "Ctrl+K", "Ctrl+K", "Palette de commandes"},
           {3, "Ctrl+Tab / Ctrl+Shift+Tab", "Ctrl+Tab / Ctrl+Maj+Tab", "Onglet suivant / precedent"},
           {5, "Arrows / Enter", "Fleches / Entree", "Naviguer / ouvrir"},
           {6, "Backspace / Left arrow", "Retour arriere / Fleche gauche", "Dossier parent"},
           {7, "Alt+Left / Alt+Right", "Alt+Gauche / Alt+Droite", "Precedent / suivant (historique)"},
           {8, "Space / Insert", "Espace / Inser", "Selectionner et descendre"},
           {14, "Alt+F7", "Alt+F7", "Rechercher par nom/contenu"},
           {15, "Ctrl+Shift+S", "Ctrl+Maj+S", "Comparer/synchroniser les panneaux"},
           {17, "F3", "F3", "Aper\u00e7u rapide"},
           {18, "F4 / Shift+F4", "F4 / Maj+F4", "Editer / creer et editer un fichier"},
           {23, "Del / F8", "Suppr / F8", "Corbeille"},
           {24, "Shift+Del", "Maj+Suppr", "Suppression definitive"},
           {29, "Escape", "Echap", "Effacer la selection / le filtre"},
           {30, "Right-click", "Clic droit", "Menu contextuel"},
           {33, "Ctrl+Shift+1\u20269", "Ctrl+Maj+1\u20269", "Rappeler/enregistrer une session d'onglets"},
           {34, "Ctrl +/\u2212/0", "Ctrl +/\u2212/0", "Agrandir/reduire l'interface, taille reelle"},
           {39, "T", "T", "Video : toujours au premier plan"},
       }) {
    EXPECT_EQ(en[r.at].key, r.key_en) << r.at;
    EXPECT_EQ(fr[r.at].key, r.key_fr) << r.at;
    EXPECT_EQ(fr[r.at].text, r.text_fr) << r.at;
  }
  EXPECT_EQ(en[18].text, "Edit / create and edit a file");
}

// The legend joins a modifier and its key with a space, "Alt F7", where the help table above
// writes "Alt+F7" for the same search command.
TEST(FunctionKeyLegend, TheFunctionKeyOfEachCommandWithASpaceAndNothingMissing) {
  std::vector<std::pair<std::string, std::string>> en, fr;
  // Copied into pairs of strings, so that one comparison covers keys, names, order and length
  // together.
  for (const LegendEntry& e : function_key_legend(Lang::En)) en.emplace_back(e.key, e.name);
  for (const LegendEntry& e : function_key_legend(Lang::Fr)) fr.emplace_back(e.key, e.name);
  EXPECT_EQ(en, (std::vector<std::pair<std::string, std::string>>{{"F3", "Preview"},
                                                                   {"F5", "Copy"},
                                                                   {"F6", "Move"},
                                                                   {"F7", "Folder"},
                                                                   {"F8", "Recycle bin"},
                                                                   {"Alt F7", "Search"},
                                                                   {"Ctrl M", "Batch rename"}}));
  // Guards the indexes below. Only the last three French names are compared, at the places where
  // the English list has F8, Alt F7 and Ctrl M.
  ASSERT_EQ(fr.size(), en.size());
  EXPECT_EQ(fr[4].second, "Corbeille");
  EXPECT_EQ(fr[5].second, "Rechercher");
  EXPECT_EQ(fr[6].second, "Renommer par lot");
}

}  // namespace
}  // namespace quillmoor

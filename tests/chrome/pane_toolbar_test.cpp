/*
 * Holds the pane toolbar to a table written out by hand: the same buttons in the same order, the
 * same wide-only flags, and the exact tooltips in English and French. The tooltip function
 * receives the other pane's name already translated, so the tests pair "right" with English and
 * "droit" with French. The first test reads the whole row as the left pane shows it; the second
 * repeats, for the right pane, the two tooltips that depend on the side.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chrome/toolbar_buttons.h"

namespace quillmoor {
namespace {

struct ToolbarRow {
  ToolbarButton button;
  const char* en_left;  // the left pane's tooltip names the right pane
  const char* fr_left;
  bool wide_only;
};

// Left to right, as the row shows them.
const std::vector<ToolbarRow> kRows{
    {ToolbarButton::Back, "Back (Alt+Left)", "Precedent (Alt+Gauche)", false},
    {ToolbarButton::Forward, "Forward (Alt+Right)", "Suivant (Alt+Droite)", false},
    {ToolbarButton::Up, "Parent folder (Backspace)", "Dossier parent (Retour arriere)", false},
    {ToolbarButton::Refresh, "Refresh (Ctrl+R)", "Actualiser (Ctrl+R)", false},
    {ToolbarButton::NewFolder, "New folder (F7)", "Nouveau dossier (F7)", false},
    {ToolbarButton::NewFile, "New file", "Nouveau fichier", true},
    {ToolbarButton::Rename, "Rename (F2)", "Renommer (F2)", false},
    {ToolbarButton::Delete, "Delete (Del)", "Supprimer (Suppr)", false},
    {ToolbarButton::CopyToOther, "Copy to the right pane (F5)", "Copier vers le panneau droit (F5)", false},
    {ToolbarButton::MoveToOther, "Move to the right pane (F6)", "Deplacer vers le panneau droit (F6)", false},
    {ToolbarButton::Compress, "Compress selection to ZIP", "Compresser la selection en ZIP", true},
    {ToolbarButton::Connect, "FTP/SFTP/WebDAV connection in this pane (Ctrl+N)",
     "Connexion FTP/SFTP/WebDAV dans ce panneau (Ctrl+N)", false},
};

TEST(PaneToolbar, ButtonsTooltipsAndWideOnlyButtonsAreTheRowsOwn) {
  const std::vector<PaneToolbarButton> buttons = pane_toolbar_buttons();
  // Ends the test on a size mismatch, because the loop uses one index for both lists and would
  // read past the shorter one.
  ASSERT_EQ(buttons.size(), kRows.size());
  for (size_t i = 0; i < kRows.size(); ++i) {
    SCOPED_TRACE(kRows[i].en_left);
    EXPECT_EQ(buttons[i].button, kRows[i].button);
    EXPECT_EQ(buttons[i].wide_only, kRows[i].wide_only);
    EXPECT_EQ(pane_toolbar_tooltip(buttons[i], "right", Lang::En), kRows[i].en_left);
    EXPECT_EQ(pane_toolbar_tooltip(buttons[i], "droit", Lang::Fr), kRows[i].fr_left);
  }
  // Separators stand before New folder, Copy and the connection button.
  std::vector<ToolbarButton> after_separator;
  // Gathered in row order, so the comparison below also fails if a further button gains a
  // separator.
  for (const PaneToolbarButton& b : buttons)
    if (b.separator_before) after_separator.push_back(b.button);
  EXPECT_EQ(after_separator,
            (std::vector<ToolbarButton>{ToolbarButton::NewFolder, ToolbarButton::CopyToOther, ToolbarButton::Connect}));
}

TEST(PaneToolbar, TheRightPanesCopyAndMoveTooltipsNameTheLeftPane) {
  // That both buttons are present is settled by the test above; this loop looks at their texts
  // alone.
  for (const PaneToolbarButton& b : pane_toolbar_buttons()) {
    if (b.button == ToolbarButton::CopyToOther) {
      EXPECT_EQ(pane_toolbar_tooltip(b, "left", Lang::En), "Copy to the left pane (F5)");
      EXPECT_EQ(pane_toolbar_tooltip(b, "gauche", Lang::Fr), "Copier vers le panneau gauche (F5)");
    }
    if (b.button == ToolbarButton::MoveToOther) {
      EXPECT_EQ(pane_toolbar_tooltip(b, "left", Lang::En), "Move to the left pane (F6)");
      EXPECT_EQ(pane_toolbar_tooltip(b, "gauche", Lang::Fr), "Deplacer vers le panneau gauche (F6)");
    }
  }
}

}  // namespace
}  // namespace quillmoor

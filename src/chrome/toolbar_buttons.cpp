/*
 * Holds the path toolbar's buttons as a constant table and writes their tooltips. A tooltip starts
 * from the tip in the chosen language, gets the other pane's word if it has a place for it, and
 * ends with the key hint of the button's command.
 */
#include "chrome/toolbar_buttons.h"

#include <array>

#include "chrome/commands.h"
#include "chrome/key_caption.h"

namespace quillmoor {

namespace {

using B = ToolbarButton;
using C = Command;

// The two trailing flags are wide_only, then separator_before. Up stands for Command::Backspace,
// not GoUp, so its hint comes from that command.
constexpr std::array<PaneToolbarButton, 12> kPaneToolbar{{
    {B::Back, C::GoBack, "Back", "Precedent"},
    {B::Forward, C::GoForward, "Forward", "Suivant"},
    {B::Up, C::Backspace, "Parent folder", "Dossier parent"},
    {B::Refresh, C::Refresh, "Refresh", "Actualiser"},
    {B::NewFolder, C::NewFolder, "New folder", "Nouveau dossier", false, true},
    {B::NewFile, C::NewFile, "New file", "Nouveau fichier", true},
    {B::Rename, C::Rename, "Rename", "Renommer"},
    {B::Delete, C::DeleteToTrash, "Delete", "Supprimer"},
    {B::CopyToOther, C::CopyToOther, "Copy to the {} pane", "Copier vers le panneau {}", false, true},
    {B::MoveToOther, C::MoveToOther, "Move to the {} pane", "Deplacer vers le panneau {}"},
    {B::Compress, C::CompressToZip, "Compress selection to ZIP", "Compresser la selection en ZIP", true},
    {B::Connect, C::ConnectForm, "FTP/SFTP/WebDAV connection in this pane",
     "Connexion FTP/SFTP/WebDAV dans ce panneau", false, true},
}};

}  // namespace

std::vector<PaneToolbarButton> pane_toolbar_buttons() { return {kPaneToolbar.begin(), kPaneToolbar.end()}; }

std::string pane_toolbar_tooltip(const PaneToolbarButton& button, std::string_view other_pane_word, Lang lang) {
  std::string text = lang == Lang::En ? button.tip_en : button.tip_fr;
  // "Copy to the {} pane" with "right" becomes "Copy to the right pane"; tips without "{}" ignore
  // the word.
  if (size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, other_pane_word);
  return with_key_hint(text, button.command, lang);
}

}  // namespace quillmoor

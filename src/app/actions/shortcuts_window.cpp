#include "app/actions/shortcuts_window.h"

#include <imgui.h>

#include <array>

#include "app/actions/dialogs.h"
#include "app/kit/fonts.h"
#include "app/kit/widgets.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

constexpr std::array<ShortcutRow, 40> kRows{{
    {"Ctrl+K", "Ctrl+K", "Command palette", "Palette de commandes"},
    {"Ctrl+Z", "Ctrl+Z", "Undo the last operation (journal)", "Annuler la derniere operation (journal)"},
    {"Tab", "Tab", "Switch active pane", "Changer de panneau actif"},
    {"Ctrl+Tab / Ctrl+Shift+Tab", "Ctrl+Tab / Ctrl+Maj+Tab", "Next / previous tab", "Onglet suivant / precedent"},
    {"Ctrl+T / Ctrl+W", "Ctrl+T / Ctrl+W", "New tab / close tab", "Nouvel onglet / fermer l'onglet"},
    {"Arrows / Enter", "Fleches / Entree", "Navigate / open", "Naviguer / ouvrir"},
    {"Backspace / Left arrow", "Retour arriere / Fleche gauche", "Parent folder", "Dossier parent"},
    {"Alt+Left / Alt+Right", "Alt+Gauche / Alt+Droite", "Back / forward (history)", "Precedent / suivant (historique)"},
    {"Space / Insert", "Espace / Inser", "Select and move down", "Selectionner et descendre"},
    {"Ctrl+A", "Ctrl+A", "Select all", "Tout selectionner"},
    {"Ctrl+C / Ctrl+X / Ctrl+V", "Ctrl+C / Ctrl+X / Ctrl+V", "Copy / cut / paste", "Copier / couper / coller"},
    {"F2", "F2", "Rename", "Renommer"},
    {"Ctrl+M", "Ctrl+M", "Batch rename", "Renommage par lot"},
    {"Ctrl+F", "Ctrl+F", "Quick search (or just start typing)", "Recherche rapide (ou taper directement)"},
    {"Alt+F7", "Alt+F7", "Search by name/content", "Rechercher par nom/contenu"},
    {"Ctrl+Shift+S", "Ctrl+Maj+S", "Compare/sync the panes", "Comparer/synchroniser les panneaux"},
    {"Ctrl+Shift+D", "Ctrl+Maj+D", "Analyze the current disk's usage", "Analyser l'espace du disque courant"},
    {"F3", "F3", "Quick preview", "Aperçu rapide"},
    {"F4 / Shift+F4", "F4 / Maj+F4", "Edit / create and edit a file", "Editer / creer et editer un fichier"},
    {"F5", "F5", "Copy to the other pane", "Copier vers l'autre panneau"},
    {"F6", "F6", "Move to the other pane", "Deplacer vers l'autre panneau"},
    {"F7", "F7", "New folder", "Nouveau dossier"},
    {"F10", "F10", "Operations queue", "File d'attente des operations"},
    {"Del / F8", "Suppr / F8", "Recycle bin", "Corbeille"},
    {"Shift+Del", "Maj+Suppr", "Permanent deletion", "Suppression definitive"},
    {"Ctrl+H", "Ctrl+H", "Show/hide hidden files", "Afficher/masquer fichiers caches"},
    {"Ctrl+R", "Ctrl+R", "Refresh", "Actualiser"},
    {"Ctrl+L", "Ctrl+L", "Edit the path", "Editer le chemin"},
    {"F9", "F9", "Show/hide the sidebar", "Afficher/masquer la barre laterale"},
    {"Escape", "Echap", "Clear selection / filter", "Effacer la selection / le filtre"},
    {"Right-click", "Clic droit", "Context menu", "Menu contextuel"},
    {"F1", "F1", "This help", "Cette aide"},
    {"Ctrl+N", "Ctrl+N", "FTP/SFTP/WebDAV connection", "Connexion FTP/SFTP/WebDAV"},
    {"Ctrl+Shift+1…9", "Ctrl+Maj+1…9", "Recall/save a tab session", "Rappeler/enregistrer une session d'onglets"},
    {"Ctrl +/−/0", "Ctrl +/−/0", "Zoom the interface in/out, actual size", "Agrandir/reduire l'interface, taille reelle"},
    {"Enter / F3", "Entree / F3", "Image, PDF, comic (CBZ/CBR) or video: viewer in its own window",
     "Image, PDF, BD (CBZ/CBR) ou video : visionneuse dans sa fenetre"},
    {"Left / Right", "Gauche / Droite", "Viewer: previous/next image or page, video -/+ 5 s",
     "Visionneuse : image ou page precedente/suivante, video -/+ 5 s"},
    {"Wheel, + / - / 0 / 1", "Molette, + / - / 0 / 1", "Viewer: zoom, fit, actual size (video: volume)",
     "Visionneuse : zoom, ajuster, taille reelle (video : volume)"},
    {"Space / F11 / Escape", "Espace / F11 / Echap", "Viewer: next or play/pause, full screen, close",
     "Visionneuse : suivant ou lecture/pause, plein ecran, fermer"},
    {"T", "T", "Video: always on top", "Video : toujours au premier plan"},
}};

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

}  // namespace

std::span<const ShortcutRow> shortcut_rows() { return kRows; }

void shortcuts_window(DialogFrame& frame) {
  const ThemePalette p = current_palette();
  dialog_min_width(420);
  if (dialog_header(p, "keyboard", p.accent, tr("Keyboard shortcuts", "Raccourcis clavier")))
    frame.close_requested = true;
  if (ImGui::BeginTable("help_grid", 2, ImGuiTableFlags_RowBg)) {
    ImFont* mono = text_style_font(TextStyle::Monospace);
    for (const ShortcutRow& row : kRows) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      if (mono) ImGui::PushFont(mono);
      text(english() ? row.key_en : row.key_fr);
      if (mono) ImGui::PopFont();
      ImGui::TableNextColumn();
      text(english() ? row.text_en : row.text_fr);
    }
    ImGui::EndTable();
  }
  bool close = false, about = false;
  dialog_footer(std::nullopt, [&] {
    close = footer_button(frame, "close", accent_button(p, std::nullopt, tr("Close", "Fermer")));
    ImGui::SameLine();
    about = ImGui::Button(tr("About", "À propos"));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    frame.buttons.push_back({"about", a.x, a.y, b.x, b.y});
  });
  if (close) frame.close_requested = true;
  if (about) frame.about_requested = true;
}

}  // namespace quillmoor

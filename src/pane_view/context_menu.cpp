/*
 * Builds menus as plain rows of data: an entry's context menu, with its rows chosen from the
 * entry's kind and place, and the fixed two-row menu of a session slot. Labels go through tr while
 * the list is built, so a menu kept across a language change would still show the old texts.
 */
#include "pane_view/context_menu.h"

#include "archive/archive_browse.h"
#include "entries/entry_icons.h"
#include "text/lang.h"

namespace quillmoor {

std::vector<MenuItem> entry_menu_items(std::string_view ext, bool is_dir, bool is_favorite, bool is_remote,
                                       bool in_archive) {
  std::vector<MenuItem> items;
  // Rows appear in the order of these calls. `sep` asks for a separator above the row being added,
  // so a group is opened by its first row.
  auto add = [&](bool sep, std::string_view icon, const char* en, const char* fr,
                 std::optional<std::string> key, PaneAction action) {
    items.push_back({sep, icon, tr(en, fr), std::move(key), action});
  };
  add(false, "folder-open", "Open", "Ouvrir", tr("Enter", "Entree"), PaneAction::Open);
  if (!is_dir) add(false, "file-pen-line", "Edit", "Editer", "F4", PaneAction::Edit);
  // Inside an archive a file gets Open, Edit and Properties, and a folder only Open and
  // Properties.
  if (!in_archive) add(false, "pencil", "Rename", "Renommer", "F2", PaneAction::Rename);
  const bool local = !in_archive && !is_remote;
  if (local) {
    if (is_favorite)
      add(false, "star", "Remove from favorites", "Retirer des favoris", std::nullopt, PaneAction::ToggleFavorite);
    else
      add(false, "star", "Add to favorites", "Ajouter aux favoris", std::nullopt, PaneAction::ToggleFavorite);
    // No is_dir test here: this relies on the caller passing an empty extension for a folder. The
    // video and image tests below check both.
    if (is_archive_extension(ext)) {
      add(true, "archive-restore", "Extract here", "Extraire ici", std::nullopt, PaneAction::ExtractHere);
      add(false, "archive", "Extract to...", "Extraire vers...", std::nullopt, PaneAction::ExtractTo);
    }
    if (!is_dir && is_video_extension(ext))
      add(true, "film", "Compress video...", "Compresser la video...", std::nullopt, PaneAction::CompressVideo);
    if (!is_dir && is_image_extension(ext))
      add(true, "scaling", "Convert / resize...", "Convertir / redimensionner...", std::nullopt,
          PaneAction::ConvertResize);
  }
  if (!in_archive) add(true, "trash-2", "Delete", "Supprimer", tr("Del", "Suppr"), PaneAction::Delete);
  add(true, "info", "Properties", "Proprietes", std::nullopt, PaneAction::Properties);
  return items;
}

std::vector<SessionSlotItem> session_slot_menu_items() {
  return {{"pencil", tr("Rename", "Renommer"), SessionSlotChoice::Rename},
          {"trash-2", tr("Delete", "Supprimer"), SessionSlotChoice::Delete}};
}

}  // namespace quillmoor

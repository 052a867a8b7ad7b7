/*
 * Ends a dialog frame and turns dialog data into display text. Once the window is drawn,
 * finish_dialog_frame applies the frame's flags to the open dialog, hands out the pending outcome
 * and blanks the frame. Titles and pane sides come from visiting the two variants, and the path
 * helpers send their text through batch_rename_display_text.
 */
#include "actions/dialogs.h"

#include <fmt/format.h>

#include "actions/batch_rename.h"
#include "text/lang.h"

namespace quillmoor {

std::optional<DialogAction> finish_dialog_frame(std::optional<ModalDialog>& dialog, DialogFrame& frame) {
  if (frame.about_requested)
    dialog = ModalDialog{dialog::About{}};
  else if (frame.close_requested)
    dialog.reset();
  std::optional<DialogAction> outcome = std::move(frame.outcome);
  // This also clears shown_path; until it is set again, shown() falls back to path_display_text.
  frame = DialogFrame{};
  return outcome;
}

std::string dialog_title(const ModalDialog& d) {
  // std::visit needs an overload for each alternative, so a new dialog type without a title here
  // does not compile.
  struct Visitor {
    std::string operator()(const dialog::About&) const { return tr("About Quillmoor", "À propos de Quillmoor"); }
    std::string operator()(const dialog::NewFolder&) const { return tr("New folder", "Nouveau dossier"); }
    std::string operator()(const dialog::NewFile&) const { return tr("New file", "Nouveau fichier"); }
    std::string operator()(const dialog::Rename&) const { return tr("Rename", "Renommer"); }
    std::string operator()(const dialog::ConfirmDelete& v) const {
      return v.permanent ? tr("Permanent deletion", "Suppression definitive")
                         : tr("Move to recycle bin", "Mettre a la corbeille");
    }
    std::string operator()(const dialog::ConfirmDrop&) const { return tr("Copy or move?", "Copier ou deplacer ?"); }
    std::string operator()(const dialog::Message& v) const { return v.title; }
    std::string operator()(const dialog::Properties&) const { return tr("Properties", "Proprietes"); }
    std::string operator()(const dialog::Shortcuts&) const {
      return tr("Help - Keyboard shortcuts", "Aide - Raccourcis clavier");
    }
    std::string operator()(const dialog::BatchRename&) const { return tr("Batch rename", "Renommage par lot"); }
    std::string operator()(const dialog::SessionName& v) const {
      return v.is_new ? tr("New session", "Nouvelle session") : tr("Rename session", "Renommer la session");
    }
  };
  return std::visit(Visitor{}, d);
}

std::optional<PaneSide> dialog_action_side(const DialogAction& a) {
  return std::visit(
      [](const auto& v) -> std::optional<PaneSide> {
        // The side is found by field name: an action that gains a `side` member is picked up here
        // with no other change.
        if constexpr (requires { v.side; })
          return v.side;
        else
          return std::nullopt;
      },
      a);
}

std::string path_display_text(const fs::path& path) { return batch_rename_display_text(path.native()); }

std::string DialogFrame::shown(const fs::path& path) const {
  return shown_path ? shown_path(path) : path_display_text(path);
}

std::string path_display_name(const fs::path& path) {
  const std::string name = batch_rename_current_name(path);
  // An empty name would show as blank text, so the whole path stands in for it.
  if (name.empty()) return path_display_text(path);
  return batch_rename_display_text(name);
}

}  // namespace quillmoor

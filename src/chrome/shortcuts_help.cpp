/*
 * Builds the lines of the shortcuts help from a fixed list of rows, in English or French.
 * shortcut_help_table walks help_rows, has part_text write each key part, and joins the parts with
 * " / ". Except for parts of the Words form, the key text is looked up through command_bindings
 * when the table is asked for, so a changed binding reaches the help without an edit here. Words
 * parts are literal text and have to be kept in step by hand. Nothing is cached but the row list,
 * so each call writes the lines afresh in the language it is given.
 */
#include "chrome/shortcuts_help.h"

#include <algorithm>
#include <initializer_list>

#include "chrome/key_caption.h"

namespace quillmoor {

namespace {

using C = Command;

// One part of a row's key text, the parts joined by " / ".
struct KeyPart {
  enum class Form : uint8_t {
    Keys,           // every key of each command: "Space / Insert"
    Range,          // the first key and the last key's name: "Ctrl+Shift+1…9"
    SameModifiers,  // the first command's modifiers, then each key's name: "Ctrl +/−/0"
    Words,          // keys named in words: "Arrows", "Right-click"
  };
  // Decides which of the other fields part_text reads, so a part is best made with the helper
  // functions below, which fill the fields that fit the form.
  Form form;
  // Range looks at the first command alone. Words takes no key text from this list, yet the
  // commands still reach ShortcutHelpLine::commands.
  std::vector<Command> commands;
  // Read for the Words form only, where part_text builds a string straight from the pointer: a
  // Words part needs both languages set, while the other forms leave them null.
  const char* en = nullptr;
  const char* fr = nullptr;
};

// The key parts appear in vector order, and both texts must be given because the language is
// chosen only when the table is built.
struct HelpRow {
  std::vector<KeyPart> keys;
  const char* text_en;
  const char* text_fr;
};

KeyPart keys(std::initializer_list<Command> commands) { return {KeyPart::Form::Keys, commands}; }
KeyPart range(Command command) { return {KeyPart::Form::Range, {command}}; }
// Suits commands whose first bindings share the same modifiers, since the modifiers are written
// once and those of the later commands are not looked at.
KeyPart same_modifiers(std::initializer_list<Command> commands) {
  return {KeyPart::Form::SameModifiers, commands};
}
// The command list stays empty for mouse actions and viewer keys. "Arrows" passes four commands,
// so that the line still tells what it covers although the text names no single binding.
KeyPart words(const char* en, const char* fr, std::initializer_list<Command> commands = {}) {
  return {KeyPart::Form::Words, commands, en, fr};
}

// The vector order is the display order. The list is built on the first call and then kept for the
// life of the program, so the returned reference stays valid.
const std::vector<HelpRow>& help_rows() {
  static const std::vector<HelpRow> rows = {
      {{keys({C::CommandPalette})}, "Command palette", "Palette de commandes"},
      {{keys({C::Undo})}, "Undo the last operation (journal)", "Annuler la derniere operation (journal)"},
      {{keys({C::SwitchSide})}, "Switch active pane", "Changer de panneau actif"},
      {{keys({C::NextTab, C::PrevTab})}, "Next / previous tab", "Onglet suivant / precedent"},
      {{keys({C::DuplicateTab, C::CloseTab})}, "New tab / close tab", "Nouvel onglet / fermer l'onglet"},
      {{words("Arrows", "Fleches", {C::CursorDown, C::CursorUp, C::GoUp, C::EnterCursor}), keys({C::OpenCursor})},
       "Navigate / open", "Naviguer / ouvrir"},
      {{keys({C::Backspace}), words("Left arrow", "Fleche gauche", {C::GoUp})}, "Parent folder", "Dossier parent"},
      {{keys({C::GoBack, C::GoForward})}, "Back / forward (history)", "Precedent / suivant (historique)"},
      {{keys({C::ToggleSelect})}, "Select and move down", "Selectionner et descendre"},
      {{keys({C::SelectAll})}, "Select all", "Tout selectionner"},
      {{keys({C::ClipboardCopy, C::ClipboardCut, C::ClipboardPaste})}, "Copy / cut / paste",
       "Copier / couper / coller"},
      {{keys({C::Rename})}, "Rename", "Renommer"},
      {{keys({C::BatchRename})}, "Batch rename", "Renommage par lot"},
      {{keys({C::StartFilter})}, "Quick search (or just start typing)", "Recherche rapide (ou taper directement)"},
      {{keys({C::SearchWindow})}, "Search by name/content", "Rechercher par nom/contenu"},
      {{keys({C::CompareWindow})}, "Compare/sync the panes", "Comparer/synchroniser les panneaux"},
      {{keys({C::DiskUsage})}, "Analyze the current disk's usage", "Analyser l'espace du disque courant"},
      {{keys({C::QuickView})}, "Quick preview", "Aper\u00e7u rapide"},
      {{keys({C::EditSelected, C::NewFileThenEdit})}, "Edit / create and edit a file",
       "Editer / creer et editer un fichier"},
      {{keys({C::CopyToOther})}, "Copy to the other pane", "Copier vers l'autre panneau"},
      {{keys({C::MoveToOther})}, "Move to the other pane", "Deplacer vers l'autre panneau"},
      {{keys({C::NewFolder})}, "New folder", "Nouveau dossier"},
      {{keys({C::ToggleOpsQueue})}, "Operations queue", "File d'attente des operations"},
      {{keys({C::DeleteToTrash})}, "Recycle bin", "Corbeille"},
      {{keys({C::DeletePermanent})}, "Permanent deletion", "Suppression definitive"},
      {{keys({C::ToggleHidden})}, "Show/hide hidden files", "Afficher/masquer fichiers caches"},
      {{keys({C::Refresh})}, "Refresh", "Actualiser"},
      {{keys({C::FocusPath})}, "Edit the path", "Editer le chemin"},
      {{keys({C::ToggleSidebar})}, "Show/hide the sidebar", "Afficher/masquer la barre laterale"},
      {{keys({C::ClearFilter})}, "Clear selection / filter", "Effacer la selection / le filtre"},
      {{words("Right-click", "Clic droit")}, "Context menu", "Menu contextuel"},
      {{keys({C::ShortcutsHelp})}, "This help", "Cette aide"},
      {{keys({C::ConnectForm})}, "FTP/SFTP/WebDAV connection", "Connexion FTP/SFTP/WebDAV"},
      {{range(C::SessionSlot)}, "Recall/save a tab session", "Rappeler/enregistrer une session d'onglets"},
      {{same_modifiers({C::ZoomIn, C::ZoomOut, C::ActualSize})}, "Zoom the interface in/out, actual size",
       "Agrandir/reduire l'interface, taille reelle"},
      {{words("Enter / F3", "Entree / F3")}, "Image, PDF, comic (CBZ/CBR) or video: viewer in its own window",
       "Image, PDF, BD (CBZ/CBR) ou video : visionneuse dans sa fenetre"},
      {{words("Left / Right", "Gauche / Droite")}, "Viewer: previous/next image or page, video -/+ 5 s",
       "Visionneuse : image ou page precedente/suivante, video -/+ 5 s"},
      {{words("Wheel, + / - / 0 / 1", "Molette, + / - / 0 / 1")}, "Viewer: zoom, fit, actual size (video: volume)",
       "Visionneuse : zoom, ajuster, taille reelle (video : volume)"},
      {{words("Space / F11 / Escape", "Espace / F11 / Echap")}, "Viewer: next or play/pause, full screen, close",
       "Visionneuse : suivant ou lecture/pause, plein ecran, fermer"},
      {{words("T", "T")}, "Video: always on top", "Video : toujours au premier plan"},
  };
  return rows;
}

std::string part_text(const KeyPart& part, Lang lang) {
  std::string out;
  // Puts the separator in front of every piece but the first, by testing whether anything has been
  // written yet.
  auto add = [&](std::string_view text, std::string_view sep) {
    if (!out.empty()) out += sep;
    out += text;
  };
  switch (part.form) {
    case KeyPart::Form::Keys:
      // A command with several bindings lists them all, in the order command_bindings gives,
      // before the next command's keys. A command without bindings adds neither text nor
      // separator.
      for (Command c : part.commands)
        for (const ChainRow& row : command_bindings(c)) add(key_caption(row.mods, row.key, lang), " / ");
      break;
    case KeyPart::Form::Range: {
      const std::vector<ChainRow> rows = command_bindings(part.commands.front());
      // front() and back() below need at least one binding; without one the part stays empty.
      if (rows.empty()) break;
      // Only the two ends are read, so the bindings must come in ascending order for the text to
      // be true. For SessionSlot the first row gives "Ctrl+Shift+1" and the last one adds "9",
      // making "Ctrl+Shift+1…9".
      out = key_caption(rows.front().mods, rows.front().key, lang) + "\u2026" +
            std::string(key_name(rows.back().key, lang));
      break;
    }
    case KeyPart::Form::SameModifiers:
      for (Command c : part.commands) {
        // Only the first binding of each command is shown here, unlike the Keys form: a second key
        // for the same zoom command does not appear.
        const std::vector<ChainRow> rows = command_bindings(c);
        if (rows.empty()) continue;
        // The first command that has a binding supplies the modifiers, the later ones a slash.
        // With the three zoom commands the text grows from "Ctrl +" to "Ctrl +/−" to "Ctrl +/−/0".
        if (out.empty()) out = modifiers_caption(rows.front().mods, lang, KeyJoin::Space);
        else out += '/';
        out += key_name(rows.front().key, lang);
      }
      break;
    case KeyPart::Form::Words:
      out = lang == Lang::En ? part.en : part.fr;
      break;
  }
  return out;
}

}  // namespace

std::vector<ShortcutHelpLine> shortcut_help_table(Lang lang) {
  std::vector<ShortcutHelpLine> lines;
  for (const HelpRow& row : help_rows()) {
    ShortcutHelpLine line;
    for (const KeyPart& part : row.keys) {
      // Tested before the part is added, so the first part gets no separator in front of it.
      if (!line.key.empty()) line.key += " / ";
      line.key += part_text(part, lang);
      // Commands of all parts are gathered in order, Words parts included: the "Navigate / open"
      // line carries the four arrow commands, then OpenCursor. A command may appear in several
      // lines, as GoUp does here and under "Parent folder".
      line.commands.insert(line.commands.end(), part.commands.begin(), part.commands.end());
    }
    line.text = lang == Lang::En ? row.text_en : row.text_fr;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace quillmoor

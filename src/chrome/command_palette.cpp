/*
 * Builds the flat list a palette shows, narrows it to the typed text and works out which part of a
 * label to emphasise. build_palette_rows joins the constant command table with favourites, drives,
 * tabs and histories, giving every row an action that says what choosing it does. The query goes
 * through palette_filter_text first: filter_palette_rows and palette_label_highlight lower-case
 * the label but take the filter as it comes. Nothing is kept between calls, so the caller owns the
 * selected index and has to clamp it when filtering shortens the list.
 */
#include "chrome/command_palette.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "actions/dialogs.h"
#include "chrome/commands.h"
#include "entries/paths.h"
#include "text/text_lower.h"
#include "text/utf8.h"
#include "text/trim.h"

namespace quillmoor {

namespace {

using PC = PaletteCommand;
using K = Command;

// Joined with a plus, the zoom-in key would read "Ctrl++"; the space gives "Ctrl +".
constexpr KeyJoin kSpaced = KeyJoin::Space;

// Row order is display order and differs from the enumeration (UndoLastOperation comes before
// AnalyzeDiskUsage here), so a command's value can't serve as an index. A new command needs its
// enumerator, a higher kPaletteCommandCount and a row: a missing row would still compile, as a
// zeroed entry with null labels.
constexpr std::array<PaletteCommandRow, kPaletteCommandCount> kTable{{
    {PC::NewFolder, K::NewFolder, "New folder", "Nouveau dossier"},
    {PC::NewFile, K::NewFile, "New file", "Nouveau fichier"},
    {PC::Rename, K::Rename, "Rename", "Renommer"},
    {PC::BatchRename, K::BatchRename, "Batch rename", "Renommage par lot"},
    {PC::DeleteToRecycleBin, K::DeleteToTrash, "Delete (recycle bin)", "Supprimer (corbeille)"},
    {PC::DeletePermanently, K::DeletePermanent, "Delete permanently", "Supprimer definitivement"},
    {PC::CopyToOtherPane, K::CopyToOther, "Copy to the other pane", "Copier vers l'autre panneau"},
    {PC::MoveToOtherPane, K::MoveToOther, "Move to the other pane", "Deplacer vers l'autre panneau"},
    {PC::Paste, K::ClipboardPaste, "Paste", "Coller"},
    {PC::Refresh, K::Refresh, "Refresh", "Actualiser"},
    {PC::ToggleHiddenFiles, K::ToggleHidden, "Show/hide hidden files", "Afficher/masquer les fichiers caches"},
    {PC::ToggleSidebar, K::ToggleSidebar, "Show/hide the sidebar", "Afficher/masquer la barre laterale"},
    {PC::QuickPreview, K::QuickView, "Quick preview", "Apercu rapide"},
    {PC::Edit, K::EditSelected, "Edit", "Editer"},
    {PC::NewTab, K::DuplicateTab, "New tab", "Nouvel onglet"},
    {PC::CloseTab, K::CloseTab, "Close tab", "Fermer l'onglet"},
    {PC::Search, K::SearchWindow, "Search by name/content", "Rechercher par nom/contenu"},
    {PC::CompressToZip, K::CompressToZip, "Compress selection to zip", "Compresser la selection en zip"},
    {PC::CompareAndSync, K::CompareWindow, "Compare and sync the panes", "Comparer et synchroniser les panneaux"},
    {PC::UndoLastOperation, K::Undo, "Undo the last operation", "Annuler la derniere operation"},
    {PC::OperationsJournal, K::OperationsJournal, "Operations journal", "Journal des operations"},
    {PC::AnalyzeDiskUsage, K::DiskUsage, "Analyze disk usage", "Analyser l'espace disque"},
    {PC::Connect, K::ConnectForm, "FTP/SFTP/WebDAV connection", "Connexion FTP/SFTP/WebDAV"},
    {PC::KeyboardShortcuts, K::ShortcutsHelp, "Help - Keyboard shortcuts", "Aide - Raccourcis clavier"},
    {PC::SaveLayout, K::SaveLayout, "Save layout (active session)", "Enregistrer la disposition (session active)"},
    {PC::TogglePin, K::TogglePin, "Pin/unpin the active tab", "Epingler/detacher l'onglet actif"},
    {PC::ZoomIn, K::ZoomIn, "Zoom in", "Agrandir l'interface", kSpaced},
    {PC::ZoomOut, K::ZoomOut, "Zoom out", "Reduire l'interface", kSpaced},
    {PC::ActualSize, K::ActualSize, "Actual size", "Taille reelle", kSpaced},
    {PC::OpenDiagnosticLog, K::OpenDiagnosticLog, "Open the diagnostic log", "Ouvrir le journal de diagnostic"},
}};

// Queries the disk at each call, which is why callers test the cheaper conditions first.
bool is_existing_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);  // follows links; any error is "no"
}

}  // namespace

std::span<const PaletteCommandRow> palette_command_table() { return kTable; }

const PaletteCommandRow& palette_command_row(PaletteCommand command) {
  for (const PaletteCommandRow& row : kTable)
    if (row.command == command) return row;
  return kTable.front();  // every command has its row (the table's test)
}

std::optional<std::string> palette_command_hint(const PaletteCommandRow& row, Lang lang) {
  return command_key_caption(row.runs, lang, row.hint_join);
}

// Recency holds within one tab's history only; nothing merges the tabs by time, so an old entry of
// a left tab comes before a fresh one of a right tab.
std::vector<fs::path> palette_recent_folders(const Pane& left, const Pane& right, size_t limit) {
  std::vector<fs::path> recent;
  // The limit is tested after a push further down, so without this return a limit of 0 would still
  // yield one folder.
  if (limit == 0) return recent;
  // Seeding the set with both active folders leaves them out by the same test that drops repeats.
  PathSet seen{left.active_tab().path, right.active_tab().path};
  for (const Pane* pane : {&left, &right}) {
    for (const Tab& tab : pane->tabs) {
      if (!tab.is_local()) continue;
      for (auto it = tab.back.rbegin(); it != tab.back.rend(); ++it) {
        // The set lookup comes first and spares a disk query for folders already handled.
        if (seen.contains(*it) || !is_existing_folder(*it)) continue;
        seen.insert(*it);
        recent.push_back(*it);
        if (recent.size() >= limit) return recent;
      }
    }
  }
  return recent;
}

// Strips forward slashes only, so it counts on path_text writing the root with them: label "Data"
// and root text "D:/" give "Data  D:". Stopping at one character keeps a bare "/".
std::string palette_drive_label(const DriveInfo& drive) {
  std::string root = path_text(drive.root);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return drive.label + "  " + root;
}

std::vector<PaletteItem> build_palette_rows(const PaletteSources& s) {
  const bool en = s.lang == Lang::En;
  // A null French label falls back to English. The result is an owned string, unlike the icon,
  // which is a view and must point at text that outlives the rows.
  auto pick = [en](const char* e, const char* f) { return std::string(en || !f ? e : f); };
  std::vector<PaletteItem> rows;
  for (const PaletteCommandRow& c : kTable) {
    rows.push_back({command_icon(c.runs), pick(c.label_en, c.label_fr), palette_command_hint(c, s.lang),
                    palette::Command{c.command}, PaletteSection::Commands});
  }
  // The first favourite gets the house icon purely by its position in the list.
  for (size_t i = 0; i < s.favorites.size(); ++i)
    rows.push_back({i == 0 ? "house" : "folder", path_display_name(s.favorites[i]), pick("favorite", "favori"),
                    palette::GoTo{s.favorites[i]}, PaletteSection::GoTo});
  for (const DriveInfo& d : s.drives)
    rows.push_back({d.network ? "globe" : "hard-drive", palette_drive_label(d), pick("drive", "disque"),
                    palette::GoTo{d.root}, PaletteSection::GoTo});
  // An open-tab row stores side and index, not the tab itself, so its action holds only while that
  // pane's tabs keep their order.
  for (PaneSide side : {PaneSide::Left, PaneSide::Right}) {
    const Pane& pane = side == PaneSide::Left ? s.left : s.right;
    const std::string hint = side == PaneSide::Left ? pick("open tab (L)", "onglet ouvert (G)")
                                                    : pick("open tab (R)", "onglet ouvert (D)");
    for (size_t i = 0; i < pane.tabs.size(); ++i)
      rows.push_back({"app-window", pane.tabs[i].title(), hint, palette::OpenTab{side, i}, PaletteSection::GoTo});
  }
  // Braced initialisers are evaluated left to right, so the display name is read before the path
  // is moved into the action; putting the action first would name an emptied path.
  for (fs::path& folder : palette_recent_folders(s.left, s.right))
    rows.push_back({"clock", path_display_name(folder), std::string("recent"), palette::GoTo{std::move(folder)},
                    PaletteSection::GoTo});
  return rows;
}

// A query of white space alone becomes empty and so keeps the whole list.
std::string palette_filter_text(std::string_view query) { return lower_text(trim_white_space(query)); }

// Hints are not searched: typing "ctrl" does not find a command by its key. A filter with capitals
// would match nothing, since the label is lower-cased before the search.
std::vector<PaletteItem> filter_palette_rows(std::vector<PaletteItem> rows, std::string_view filter) {
  if (filter.empty()) return rows;
  std::erase_if(rows, [&](const PaletteItem& row) { return lower_text(row.label).find(filter) == std::string::npos; });
  return rows;
}

// With 3 rows left, a selection of 7 becomes 2. The zero case is split off because rows - 1 would
// wrap around.
size_t clamp_palette_selection(size_t selected, size_t rows) { return rows == 0 ? 0 : std::min(selected, rows - 1); }

// Expects an index already clamped: Up alone on index 9 of 3 rows gives 8. Both keys together
// cancel out, except on the last row, where Down has no room and Up still moves.
size_t step_palette_selection(size_t selected, size_t rows, bool down, bool up) {
  if (rows == 0) return selected;
  if (down) selected = std::min(selected + 1, rows - 1);
  if (up) selected = selected > 0 ? selected - 1 : 0;
  return selected;
}

// Lower-casing can change a character's byte length, so an offset found in the lowered text can't
// cut the label directly; the two offset lists translate it back. For "New file" and "file" the
// match spans 4 to 8 in both texts, giving "New ", "file" and an empty tail.
std::optional<LabelHighlight> palette_label_highlight(std::string_view label, std::string_view filter) {
  if (filter.empty()) return std::nullopt;
  // lowered[low_at[k]..] is the lower case of label[label_at[k]..]; the last
  // pair marks both ends.
  std::string lowered;
  std::vector<size_t> label_at, low_at;
  for (size_t i = 0; i < label.size();) {
    label_at.push_back(i);
    low_at.push_back(lowered.size());
    char32_t out[2];
    // decode_utf8_at moves i past the character it reads; the loop has no other step.
    const size_t n = lower_code_point(decode_utf8_at(label, i), out);
    for (size_t k = 0; k < n; ++k) append_utf8(lowered, out[k]);
  }
  label_at.push_back(label.size());
  low_at.push_back(lowered.size());
  const size_t start = lowered.find(filter);
  if (start == std::string::npos) return std::nullopt;
  const auto a = std::find(low_at.begin(), low_at.end(), start);
  // A match that reaches the end of the label is found only through the closing pair, offset 8 in
  // "New file".
  const auto b = std::find(low_at.begin(), low_at.end(), start + filter.size());
  if (a == low_at.end() || b == low_at.end()) return std::nullopt;
  const size_t from = label_at[size_t(a - low_at.begin())], to = label_at[size_t(b - low_at.begin())];
  // The three parts are views into the caller's label, which must outlive them.
  return LabelHighlight{label.substr(0, from), label.substr(from, to - from), label.substr(to)};
}

}  // namespace quillmoor

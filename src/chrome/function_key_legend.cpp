/*
 * Turns a fixed list of commands into captions by asking command_bindings for their keys, so a
 * changed shortcut reaches the bar without an edit here.
 */
#include "chrome/function_key_legend.h"

#include <algorithm>
#include <array>

#include "chrome/commands.h"
#include "chrome/key_caption.h"

namespace quillmoor {

namespace {

struct LegendRow {
  Command command;
  const char* name_en;
  const char* name_fr;
};

constexpr std::array<LegendRow, 7> kLegend{{
    {Command::QuickView, "Preview", "Apercu"},
    {Command::CopyToOther, "Copy", "Copier"},
    {Command::MoveToOther, "Move", "Deplacer"},
    {Command::NewFolder, "Folder", "Dossier"},
    {Command::DeleteToTrash, "Recycle bin", "Corbeille"},
    {Command::SearchWindow, "Search", "Rechercher"},
    {Command::BatchRename, "Batch rename", "Renommer par lot"},
}};

// Relies on F1 to F10 being consecutive in Key.
bool is_function_key(Key key) { return key >= Key::F1 && key <= Key::F10; }

}  // namespace

std::vector<LegendEntry> function_key_legend(Lang lang) {
  std::vector<LegendEntry> entries;
  for (const LegendRow& row : kLegend) {
    const std::vector<ChainRow> keys = command_bindings(row.command);
    // A command without a key gets no entry, which also makes front() below valid.
    if (keys.empty()) continue;
    // DeleteToTrash is bound to Delete and then F8, and F8 wins; BatchRename has just Ctrl+M, so
    // its first key is shown.
    auto f_key = std::ranges::find_if(keys, [](const ChainRow& k) { return is_function_key(k.key); });
    const ChainRow& shown = f_key != keys.end() ? *f_key : keys.front();
    entries.push_back({key_caption(shown.mods, shown.key, lang, KeyJoin::Space),
                       lang == Lang::En ? row.name_en : row.name_fr, row.command});
  }
  return entries;
}

}  // namespace quillmoor

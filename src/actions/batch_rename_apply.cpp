#include "actions/batch_rename_apply.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "quillops/rename_noreplace.h"
#include "actions/rename_text.h"

namespace quillmoor {

namespace {

// Variants tried after ".quillmoor_tmp_<i>" when that name is taken (a file
// of the user's, or what an interrupted batch left behind).
constexpr int kTemporaryVariants = 64;

enum class Stage { Untouched, Staged, Renamed };

struct Item {
  size_t index = 0;
  fs::path source;
  fs::path temporary;
  fs::path final_path;
  Stage stage = Stage::Untouched;
};

std::string os_text(int err) {
  return fmt::format("{} (os error {})", std::system_category().message(err), err);
}

std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (char c : batch_rename_display_text(name)) out += c == '\0' ? '?' : c;
  out += '"';
  return out;
}

fs::path temporary_path(const Item& item, int variant) {
  std::string name = fmt::format(".quillmoor_tmp_{}", item.index);
  if (variant > 0) name += fmt::format("_{}", variant);
  return item.source.parent_path() / name;
}

// Newest first, so each name an undo needs has already been given back.
void roll_back(std::vector<Item>& items, const RenameNoReplace& rename, BatchRenameResult& result) {
  bool complete = true;
  const auto left_as = [&](const Item& item, const fs::path& now, int err) {
    complete = false;
    result.errors.push_back(
        {item.source, fmt::format("{}{}{}{}", tr("Could not be undone, left as ", "Annulation impossible, laisse sous le nom "),
                                  quoted_name(now.filename().native()), tr(": ", " : "), os_text(err))});
  };
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->stage != Stage::Renamed) continue;
    if (const int err = rename(it->final_path, it->temporary); err != 0)
      left_as(*it, it->final_path, err);
    else
      it->stage = Stage::Staged;
  }
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->stage != Stage::Staged) continue;
    if (const int err = rename(it->temporary, it->source); err != 0)
      left_as(*it, it->temporary, err);
    else
      it->stage = Stage::Untouched;
  }
  result.rolled_back = complete;
}

}  // namespace

BatchRenameResult apply_batch_rename(std::span<const BatchRenamePair> pairs) {
  return apply_batch_rename(pairs, [](const fs::path& from, const fs::path& to) {
    return quillops::rename_no_replace(from, to).value();
  });
}

BatchRenameResult apply_batch_rename(std::span<const BatchRenamePair> pairs,
                                     const RenameNoReplace& rename) {
  BatchRenameResult result;
  std::vector<Item> items;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [path, new_name] = pairs[i];
    const std::string name = batch_rename_current_name(path);
    if (name.empty()) {
      result.errors.push_back({path, std::string(tr("No file name to rename.", "Aucun nom de fichier a renommer."))});
      continue;
    }
    if (!is_valid_entry_name(new_name)) {
      result.errors.push_back(
          {path, fmt::format("{}{}", tr("Not a valid file name here: ", "Nom de fichier invalide ici : "), quoted_name(new_name))});
      continue;
    }
    if (new_name == name) continue;
    Item item;
    item.index = i;
    item.source = batch_rename_entry_path(path);
    item.final_path = item.source.parent_path() / new_name;
    items.push_back(std::move(item));
  }
  // Two entries given one name: the second would only fail after the first
  // pass, so refuse before touching anything.
  std::map<fs::path, size_t> carriers;
  for (const auto& item : items) ++carriers[item.final_path];
  for (const auto& item : items)
    if (carriers[item.final_path] > 1)
      result.errors.push_back({item.source, fmt::format("{}{}",
                                                        tr("Another entry of the batch gets the same name: ",
                                                            "Un autre element du lot recoit le meme nom : "),
                                                        quoted_name(item.final_path.filename().native()))});
  if (!result.errors.empty()) return result;

  const auto stop = [&](const Item& item, int err) {
    result.errors.push_back({item.source, os_text(err)});
    roll_back(items, rename, result);
  };

  for (auto& item : items) {
    int err = 0;
    for (int variant = 0; variant <= kTemporaryVariants; ++variant) {
      item.temporary = temporary_path(item, variant);
      err = rename(item.source, item.temporary);
      if (err != EEXIST) break;
    }
    if (err != 0) {
      stop(item, err);
      break;
    }
    item.stage = Stage::Staged;
  }
  if (result.errors.empty()) {
    for (auto& item : items) {
      if (const int err = rename(item.temporary, item.final_path); err != 0) {
        stop(item, err);
        break;
      }
      item.stage = Stage::Renamed;
    }
  }

  for (const auto& item : items) {
    if (item.stage == Stage::Renamed) result.done.emplace_back(item.source, item.final_path);
    if (item.stage == Stage::Staged) result.done.emplace_back(item.source, item.temporary);
  }
  return result;
}

std::string_view batch_rename_error_title() {
  return tr("Batch rename: errors occurred", "Renommage par lot : des erreurs sont survenues");
}

std::string batch_rename_error_detail(const BatchRenameResult& result) {
  std::string detail;
  for (const auto& error : result.errors) {
    if (!detail.empty()) detail += '\n';
    detail += batch_rename_display_text(error.path.native());
    detail += " : ";
    detail += error.text;
  }
  if (!result.errors.empty() && result.done.empty()) {
    detail += '\n';
    detail += tr("Nothing was renamed.", "Rien n'a ete renomme.");
  }
  return detail;
}

}  // namespace quillmoor

#include "actions/batch_rename_apply.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/errno_text.h"
#include "quillops/rename_noreplace.h"
#include "actions/rename_text.h"

namespace quillmoor {

namespace {

// Variants tried after ".quillmoor_tmp_<i>" when that name is taken (a file
// of the user's, or what an interrupted batch left behind).
constexpr int kTemporaryVariants = 64;

struct Item {
  size_t index = 0;
  fs::path source;
  fs::path temporary;
  fs::path final_path;
};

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

// A failed final rename would leave the entry under its hidden temporary
// name, out of the user's sight: it goes back to the name it had, when free.
// Where that name is taken too (by another entry of the batch), the entry is
// journaled under the temporary name, so that Undo brings it back.
void put_back(const Item& item, int err, const RenameNoReplace& rename, BatchRenameResult& result) {
  if (rename(item.temporary, item.source) == 0) {
    result.errors.push_back({item.source, platform::errno_text_and_code(err)});
    return;
  }
  result.errors.push_back({item.source, fmt::format("{}{}{}", platform::errno_text_and_code(err), tr("; left as ", " ; laisse sous le nom "),
                                                    quoted_name(item.temporary.filename().native()))});
  result.done.emplace_back(item.source, item.temporary);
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
  // Refusals and staging, in pair order: an entry that cannot leave its name
  // keeps it, the others go on.
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [path, new_name] = pairs[i];
    const std::string name = batch_rename_current_name(path);
    if (name.empty()) {
      result.errors.push_back({path, std::string(tr("No file name to rename.", "Aucun nom de fichier a renommer."))});
      continue;
    }
    if (!is_valid_entry_name(new_name)) {
      result.errors.push_back(
          {path, fmt::format("{}{}", tr("Not a valid file name here: ", "Nom de fichier invalide ici : "),
                             quoted_name(new_name))});
      continue;
    }
    if (new_name == name) continue;
    Item item;
    item.index = i;
    item.source = batch_rename_entry_path(path);
    item.final_path = item.source.parent_path() / new_name;
    int err = 0;
    for (int variant = 0; variant <= kTemporaryVariants; ++variant) {
      item.temporary = temporary_path(item, variant);
      err = rename(item.source, item.temporary);
      if (err != EEXIST) break;
    }
    if (err != 0) {
      result.errors.push_back({item.source, platform::errno_text_and_code(err)});
      continue;
    }
    items.push_back(std::move(item));
  }
  // Final names: a taken one (another entry of the batch, or one that came
  // since the preview) is never replaced.
  for (auto& item : items) {
    if (const int err = rename(item.temporary, item.final_path); err != 0) {
      put_back(item, err, rename, result);
      continue;
    }
    result.done.emplace_back(item.source, item.final_path);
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
  return detail;
}

}  // namespace quillmoor

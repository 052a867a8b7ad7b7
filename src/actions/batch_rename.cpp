#include "actions/batch_rename.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include <fmt/format.h>

#include "actions/batch_rename_case.h"
#include "actions/batch_rename_find.h"
#include "actions/rename_text.h"

namespace quillmoor {

namespace {

using namespace batch_rename_detail;

constexpr size_t kMaxNameBytes = 255;  // NAME_MAX of the Linux file systems

std::string format_number(int64_t n, int64_t digits) {
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, magnitude);
  const std::string_view figures(buf, static_cast<size_t>(result.ptr - buf));
  const size_t sign = n < 0 ? 1 : 0;
  // The dialog keeps digits within 1 to 8; no width can exceed a name anyway.
  const size_t width = digits <= 0 ? 0 : static_cast<size_t>(std::min<int64_t>(digits, kMaxNameBytes));
  std::string out(sign, '-');
  if (sign + figures.size() < width) out.append(width - sign - figures.size(), '0');
  out.append(figures);
  return out;
}

std::string change_case(std::string text, CaseMode mode) {
  switch (mode) {
    case CaseMode::Unchanged: return text;
    case CaseMode::Upper: return upper_text(text);
    case CaseMode::Lower: return lower_text(text);
    case CaseMode::Title: return title_text(text);
  }
  return text;
}

struct Source {
  fs::path entry;
  std::string parent;
  std::string name;
  bool changes = false;
};

}  // namespace

fs::path batch_rename_entry_path(const fs::path& path) {
  std::string s = path.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(std::move(s));
}

std::string batch_rename_current_name(const fs::path& path) {
  std::string name = batch_rename_entry_path(path).filename().native();
  if (name == "." || name == "..") return {};
  return name;
}

bool is_valid_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= kMaxNameBytes &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void compute_batch_rename(BatchRenameState& state) {
  const NameReplacer replacer(state.find, state.replace, state.use_regex, state.case_sensitive);

  std::vector<BatchRenameRow> rows;
  std::vector<Source> sources;
  rows.reserve(state.paths.size());
  sources.reserve(state.paths.size());
  for (size_t i = 0; i < state.paths.size(); ++i) {
    const fs::path& path = state.paths[i];
    Source source;
    source.entry = batch_rename_entry_path(path);
    source.parent = source.entry.parent_path().native();
    source.name = batch_rename_current_name(path);

    std::error_code ec;
    const bool is_dir = !source.entry.empty() && fs::is_directory(source.entry, ec);
    std::string stem = source.name;
    std::string extension;
    if (!is_dir) {
      const size_t dot = stem.rfind('.');
      if (dot != std::string::npos && dot != 0) {
        extension = stem.substr(dot + 1);
        stem.resize(dot);
      }
    }

    stem = change_case(replacer.apply(stem), state.case_mode);

    std::string number;
    if (state.numbering) {
      const uint64_t n = static_cast<uint64_t>(state.start) +
                         static_cast<uint64_t>(state.step) * static_cast<uint64_t>(i);
      number = format_number(static_cast<int64_t>(n), state.digits);
    }

    std::string new_name = state.prefix;
    if (!state.number_after) new_name += number;
    new_name += stem;
    if (state.number_after) new_name += number;
    new_name += state.suffix;
    if (!extension.empty()) {
      new_name += '.';
      new_name += extension;
    }

    source.changes = source.name.empty() || new_name != source.name;
    rows.push_back({path, std::move(new_name), false});
    sources.push_back(std::move(source));
  }

  std::unordered_map<std::string_view, size_t> carriers;
  for (const auto& row : rows) ++carriers[row.new_name];

  // The file system found the row's own entry under the new name (another
  // spelling of it, such as a case change on a case-blind disk): not taken.
  // A file with several names is taken by each of them.
  const auto is_own_entry = [](const struct stat& target, const Source& source) {
    if (!S_ISDIR(target.st_mode) && target.st_nlink != 1) return false;
    struct stat st {};
    return ::lstat(source.entry.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino;
  };

  for (size_t i = 0; i < rows.size(); ++i) {
    BatchRenameRow& row = rows[i];
    const Source& source = sources[i];
    row.conflict = carriers[row.new_name] > 1 || source.name.empty() ||
                   !is_valid_entry_name(row.new_name);
    if (row.conflict || !source.changes) continue;
    const fs::path target = fs::path(source.parent) / row.new_name;
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) continue;
    // Taken also by an entry this batch renames away: the batch never swaps names.
    row.conflict = !is_own_entry(st, source);
  }

  state.preview = std::move(rows);
}

std::vector<BatchRenamePair> batch_rename_changed_pairs(const BatchRenameState& state) {
  std::vector<BatchRenamePair> pairs;
  for (const auto& row : state.preview) {
    const std::string name = batch_rename_current_name(row.path);
    if (name.empty() || row.new_name != name) pairs.emplace_back(row.path, row.new_name);
  }
  return pairs;
}

bool batch_rename_has_conflict(const BatchRenameState& state) {
  return std::any_of(state.preview.begin(), state.preview.end(),
                     [](const BatchRenameRow& row) { return row.conflict; });
}

std::string batch_rename_display_text(std::string_view name) { return lossy_text(name); }

std::string batch_rename_count_text(size_t rows) {
  return fmt::format("{}{}", rows, tr(" item(s)", " element(s)"));
}

std::string_view batch_rename_conflict_warning() {
  return tr("Some names conflict (duplicates or an existing file): fix before applying.",
             "Des noms sont en conflit (doublons ou fichier existant) : corrigez avant d'appliquer.");
}

}  // namespace quillmoor

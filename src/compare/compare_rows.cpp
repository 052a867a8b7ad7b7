/*
 * Turns the scan's paired items into rows with a starting action, and turns a row's status and
 * digests into the words, tone and short fingerprint shown for it. One-sided rows are settled by
 * the scan's status alone. For a pair, that status decides while use_sha256 is off, and only the
 * two digests decide while it is on. row_shows_identical and row_status_text test the same cases
 * and must be changed together.
 */
#include "compare/compare_rows.h"

#include "text/lang.h"

namespace quillmoor {

std::vector<CompareRow> compare_rows_from_scan(std::vector<CompareItem> items) {
  std::vector<CompareRow> rows;
  rows.reserve(items.size());
  for (CompareItem& item : items) {
    CompareRow row;
    row.path = std::move(item.path);
    row.left = item.left;
    row.right = item.right;
    row.status = item.status;
    // A pair starts with Nothing even when Different; only a file missing from one side starts
    // with a copy towards that side.
    row.action = item.status == CompareStatus::LeftOnly    ? SyncAction::ToRight
                 : item.status == CompareStatus::RightOnly ? SyncAction::ToLeft
                                                           : SyncAction::Nothing;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string fingerprint12(const Sha256Bytes& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < 6; ++i) {
    // High digit first: 0xa7 gives 'a' from the shift and '7' from the mask.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

const char* identical_word() { return tr("identical", "identique"); }

bool row_shows_identical(const CompareRow& row, bool use_sha256) {
  if (row.status == CompareStatus::LeftOnly || row.status == CompareStatus::RightOnly) return false;
  if (!use_sha256) return row.status == CompareStatus::Identical;
  // A missing digest counts as not identical, so a pair stays listed until both are known.
  return row.left_sha256 && row.right_sha256 && *row.left_sha256 == *row.right_sha256;
}

RowStatusText row_status_text(const CompareRow& row, bool use_sha256) {
  switch (row.status) {
    case CompareStatus::LeftOnly: return {tr("< left only", "< seulement gauche"), StatusTone::Accent, {}};
    case CompareStatus::RightOnly: return {tr("right only >", "seulement droite >"), StatusTone::Accent, {}};
    case CompareStatus::Identical:
    case CompareStatus::Different: break;
  }
  if (!use_sha256) {
    if (row.status == CompareStatus::Identical) return {identical_word(), StatusTone::Weak, {}};
    return {"different", StatusTone::Warning, {}};
  }
  if (!row.left_sha256 || !row.right_sha256) return {tr("(hashing...)", "(hachage...)"), StatusTone::Weak, {}};
  if (*row.left_sha256 == *row.right_sha256) return {identical_word(), StatusTone::Weak, fingerprint12(*row.left_sha256)};
  std::string both = fingerprint12(*row.left_sha256) + " != " + fingerprint12(*row.right_sha256);
  // The scan may have called such a pair Identical, since it compares only sizes and times.
  const bool same_size = row.left && row.right && row.left->size == row.right->size;
  if (same_size)
    return {tr("same size, different content", "meme taille, contenu autre"), StatusTone::Danger, std::move(both)};
  return {tr("different content", "contenu different"), StatusTone::Warning, std::move(both)};
}

const char* sync_action_label(SyncAction action) {
  switch (action) {
    case SyncAction::Nothing: return tr("Nothing", "Rien");
    case SyncAction::ToRight: return tr("-> Right", "-> Droite");
    case SyncAction::ToLeft: return tr("<- Left", "<- Gauche");
  }
  return "";
}

}  // namespace quillmoor

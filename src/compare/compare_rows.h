// The compare window's rows: what the scan found, the fingerprints, and what
// Apply does with each file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/compare_scan.h"

namespace quillmoor {

enum class SyncAction : uint8_t { Nothing = 0, ToRight = 1, ToLeft = 2 };

using Sha256Bytes = std::array<uint8_t, 32>;

struct CompareRow {
  PathText path;  // relative, held as text: a compare keeps one per file
  std::optional<CompareFileInfo> left;
  std::optional<CompareFileInfo> right;
  CompareStatus status = CompareStatus::Identical;
  std::optional<Sha256Bytes> left_sha256;
  std::optional<Sha256Bytes> right_sha256;
  SyncAction action = SyncAction::Nothing;
};

// The colour a status text takes; the drawing layer maps it to the theme.
enum class StatusTone : uint8_t { Accent, Weak, Warning, Danger };

struct RowStatusText {
  std::string text;
  StatusTone tone = StatusTone::Weak;
  std::string fingerprint;
};

std::vector<CompareRow> compare_rows_from_scan(std::vector<CompareItem> items);

// In the interface language.
RowStatusText row_status_text(const CompareRow& row, bool use_sha256);
// Whether row_status_text says identical_word(), without building the texts.
bool row_shows_identical(const CompareRow& row, bool use_sha256);
const char* identical_word();
const char* sync_action_label(SyncAction action);

// First 12 of the 64 hexadecimal digits.
std::string fingerprint12(const Sha256Bytes& digest);

}  // namespace quillmoor

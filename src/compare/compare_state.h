// The compare window's state, its three jobs (scan, synchronisation,
// fingerprints) and what its buttons do; the drawing lives in the interface
// layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compare/compare_rows.h"
#include "compare/compare_scan.h"
#include "compare/sync_copy.h"
#include "quillops/checksum.h"

namespace quillmoor {

// What the window lists and counts of the rows: rebuilt when the rows, their
// fingerprints, their actions or the two switches that filter them change,
// so that a frame costs the rows in view, not all of them.
struct CompareListing {
  std::vector<uint32_t> shown;  // indices into the rows, identical ones left out unless shown
  size_t actions = 0;           // rows whose action is not Nothing
  size_t fingerprinted = 0;     // rows with a fingerprint on either side
  // What it was built from.
  uint64_t version = UINT64_MAX;
  const void* rows_at = nullptr;
  size_t row_count = 0;
  bool show_identical = false;
  bool use_sha256 = false;
};

struct CompareState {
  std::optional<uint64_t> sha256_written;
  std::optional<CompareScanHandle> scan;
  std::optional<quillops::Receiver<SyncEvent>> sync;
  std::optional<quillops::ChecksumJob> hash_job;
  fs::path left_root;
  fs::path right_root;
  std::vector<CompareRow> rows;
  std::vector<std::pair<fs::path, std::string>> sync_failures;
  uint64_t scan_files = 0;
  uint64_t sync_copied = 0;
  uint64_t sync_total = 0;
  uint64_t hash_files_done = 0;
  uint64_t hash_files_total = 0;
  uint64_t hash_bytes_done = 0;
  uint64_t hash_bytes_total = 0;
  bool scanning = false;
  bool syncing = false;
  bool show_identical = false;
  bool use_sha256 = false;
  bool hashing = false;
  // Bumped by every change of the rows (whole, fingerprints or actions).
  uint64_t rows_version = 0;
  CompareListing listing;
};

// The listing of the rows as they are now.
const CompareListing& compare_listing(CompareState& state);

struct CompareRequests {
  bool close = false;
  bool compare_again = false;
  bool cancel_scan = false;
  bool cancel_hashing = false;
  bool apply = false;
  bool write_sidecars = false;
};

// A fresh state with its scan running.
CompareState open_compare_state(const fs::path& left, const fs::path& right);
void restart_compare(CompareState& state);
void start_compare_hashing(CompareState& state);
// Starts the synchronisation of the rows' actions; false when there is none.
bool start_compare_sync(CompareState& state);
// Writes the sidecar of every fingerprinted file; returns how many were written.
uint64_t write_compare_sidecars(CompareState& state);

// The requests of one frame, in their order; `was_sha256` is the criterion
// before the window was drawn. False when the window closed.
bool carry_out_compare_requests(CompareState& state, const CompareRequests& requests, bool was_sha256);

// Drains the three jobs; true while any of them runs (the caller asks for
// another frame).
bool poll_compare_state(CompareState& state);

bool any_compare_action(const CompareState& state);

}  // namespace quillmoor

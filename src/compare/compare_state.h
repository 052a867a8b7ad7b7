// The compare window's state, its three jobs (scan, synchronisation,
// fingerprints) and what its buttons do; the drawing lives in the interface
// layer.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compare/compare_rows.h"
#include "compare/compare_scan.h"
#include "compare/sync_copy.h"
#include "quillops/checksum.h"

namespace quillmoor {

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
};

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

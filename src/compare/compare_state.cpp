/*
 * Runs the compare window's scan, copy and fingerprint jobs beside its drawing. Each starter
 * launches a job and sets its running flag and counters; poll_compare_state later drains the jobs'
 * channels and moves the results into the rows. One job can lead to another: the end of a copy
 * starts a new scan, and the end of a scan starts hashing when use_sha256 is on. Replacing rows or
 * digests must bump rows_version, on which the cached listing depends.
 */
#include "compare/compare_state.h"

#include <unordered_map>

namespace quillmoor {

CompareState open_compare_state(const fs::path& left, const fs::path& right) {
  CompareState state;
  state.left_root = left;
  state.right_root = right;
  state.scanning = true;
  state.scan = start_compare_scan(left, right);
  return state;
}

const CompareListing& compare_listing(CompareState& state) {
  CompareListing& l = state.listing;
  // Editing an action or a digest in place changes neither the address nor the count, so only the
  // version reveals it. A new listing holds UINT64_MAX against the state's 0, so the first call
  // builds it.
  if (l.version == state.rows_version && l.rows_at == state.rows.data() && l.row_count == state.rows.size() &&
      l.show_identical == state.show_identical && l.use_sha256 == state.use_sha256)
    return l;
  l.shown.clear();
  l.actions = 0;
  l.fingerprinted = 0;
  for (size_t i = 0; i < state.rows.size(); ++i) {
    const CompareRow& row = state.rows[i];
    if (state.show_identical || !row_shows_identical(row, state.use_sha256)) l.shown.push_back(uint32_t(i));
    l.actions += row.action != SyncAction::Nothing;
    // A row adds one here even when both of its digests are present.
    l.fingerprinted += row.left_sha256 || row.right_sha256;
  }
  l.version = state.rows_version;
  l.rows_at = state.rows.data();
  l.row_count = state.rows.size();
  l.show_identical = state.show_identical;
  l.use_sha256 = state.use_sha256;
  return l;
}

void restart_compare(CompareState& state) {
  ++state.rows_version;
  state.rows.clear();
  state.scanning = true;
  state.scan_files = 0;
  // Dropping the job keeps digests made for the old rows from being written into the new ones.
  state.hash_job.reset();
  state.hashing = false;
  state.sha256_written.reset();
  state.scan = start_compare_scan(state.left_root, state.right_root);
}

void start_compare_hashing(CompareState& state) {
  // The rows are not there yet during a scan; poll_compare_state calls this again when the scan
  // ends with use_sha256 on.
  if (state.scanning) return;
  std::vector<fs::path> paths;
  for (const CompareRow& row : state.rows) {
    // A one-sided file has nothing to be compared with, so three pairs and two single files give
    // six paths to hash.
    if (!row.left || !row.right) continue;
    paths.push_back(state.left_root / row.path);
    paths.push_back(state.right_root / row.path);
  }
  if (paths.empty()) return;
  // Until the job's results arrive, the pairs show as being hashed rather than with their former
  // digests.
  for (CompareRow& row : state.rows) {
    row.left_sha256.reset();
    row.right_sha256.reset();
  }
  ++state.rows_version;
  state.hashing = true;
  state.hash_files_done = 0;
  state.hash_files_total = paths.size();
  state.hash_bytes_done = 0;
  state.hash_bytes_total = 0;
  state.hash_job = quillops::start_checksum_job(std::move(paths));
}

bool any_compare_action(const CompareState& state) {
  for (const CompareRow& row : state.rows)
    if (row.action != SyncAction::Nothing) return true;
  return false;
}

bool start_compare_sync(CompareState& state) {
  std::vector<SyncPair> pairs;
  for (const CompareRow& row : state.rows)
    if (auto pair = compare_sync_pair(row, state.left_root, state.right_root)) pairs.push_back(std::move(*pair));
  if (pairs.empty()) return false;
  state.syncing = true;
  state.sync_copied = 0;
  state.sync_total = pairs.size();
  state.sync_failures.clear();
  // The rows keep their old statuses during the copy; the scan started after it brings the new
  // ones.
  state.sync = start_sync_copy_thread(std::move(pairs));
  return true;
}

uint64_t write_compare_sidecars(CompareState& state) {
  uint64_t written = 0;
  for (const CompareRow& row : state.rows) {
    if (row.left_sha256 && quillops::write_sha256_sidecar(state.left_root / row.path, *row.left_sha256)) ++written;
    if (row.right_sha256 && quillops::write_sha256_sidecar(state.right_root / row.path, *row.right_sha256))
      ++written;
  }
  // Stored even when zero, which stays distinct from the empty value meaning that no write was
  // done.
  state.sha256_written = written;
  return written;
}

bool carry_out_compare_requests(CompareState& state, const CompareRequests& requests, bool was_sha256) {
  if (requests.cancel_scan && state.scan) {
    state.scan->cancel->store(true);
    state.scanning = false;
    // A cancelled scan still sends a Done with no items; with the receiver gone, it cannot replace
    // the rows.
    state.scan.reset();
  }
  if (requests.cancel_hashing && state.hash_job) {
    state.hash_job->cancel->store(true);
    state.hashing = false;
    state.hash_job.reset();
  }
  if (requests.close) {
    if (state.scan) state.scan->cancel->store(true);
    if (state.hash_job) state.hash_job->cancel->store(true);
    return false;
  }
  if (requests.compare_again) restart_compare(state);
  // Order matters: compare_again has already set scanning, so an apply in the same frame is
  // skipped, while a cancel_scan handled above lets it through.
  if (requests.apply && !state.scanning && !state.syncing) start_compare_sync(state);
  if (requests.write_sidecars) write_compare_sidecars(state);
  // Only the change from off to on starts hashing; testing use_sha256 alone would restart the job
  // on every frame.
  if (state.use_sha256 && !was_sha256) start_compare_hashing(state);
  if (!state.use_sha256) state.sha256_written.reset();
  return true;
}

bool poll_compare_state(CompareState& state) {
  bool scan_done_sha = false, sync_ended = false;
  while (state.scan) {
    auto got = state.scan->events.try_recv();
    if (!got) break;
    if (auto* p = std::get_if<compare_event::Progress>(&*got.value)) {
      state.scan_files = p->files;
      continue;
    }
    state.rows = compare_rows_from_scan(std::move(std::get<compare_event::Done>(*got.value).items));
    ++state.rows_version;
    state.scanning = false;
    scan_done_sha = state.use_sha256;
    state.scan.reset();
  }
  while (state.sync) {
    auto got = state.sync->try_recv();
    if (!got) {
      // Treated like a Done: otherwise syncing would stay true, and files may have been copied
      // before the end, so the trees are scanned again.
      if (got.error == quillops::RecvError::Disconnected) {  // ended without its Done
        state.syncing = false;
        state.sync.reset();
        sync_ended = true;
      }
      break;
    }
    if (auto* p = std::get_if<sync_event::Progress>(&*got.value)) {
      state.sync_copied = p->copied;
      state.sync_total = p->total;
    } else if (auto* f = std::get_if<sync_event::Failed>(&*got.value)) {
      state.sync_failures.emplace_back(std::move(f->source), std::move(f->message));
    } else {
      state.syncing = false;
      state.sync.reset();
      sync_ended = true;
    }
  }
  while (state.hash_job) {
    auto got = state.hash_job->progress.try_recv();
    if (!got) break;
    if (auto* p = std::get_if<quillops::checksum_msg::Progress>(&*got.value)) {
      state.hash_files_done = p->files_done;
      state.hash_files_total = p->files_total;
      state.hash_bytes_done = p->bytes_done;
      state.hash_bytes_total = p->bytes_total;
      continue;
    }
    // Keyed by the path's text, so the lookups below must join root and row path just as
    // start_compare_hashing does. If both roots are the same folder, the two results share one key
    // and the first is kept.
    std::unordered_map<std::string, Sha256Bytes> digests;
    for (auto& result : std::get<quillops::checksum_msg::Done>(*got.value).results)
      if (result.digest) digests.emplace(result.path.native(), *result.digest);
    auto find = [&](const fs::path& p) -> std::optional<Sha256Bytes> {
      auto it = digests.find(p.native());
      if (it == digests.end()) return std::nullopt;
      return it->second;
    };
    for (CompareRow& row : state.rows) {
      row.left_sha256 = find(state.left_root / row.path);
      row.right_sha256 = find(state.right_root / row.path);
    }
    ++state.rows_version;
    state.hashing = false;
    state.hash_job.reset();
  }
  // These wait until the three loops are done because they replace the rows and jobs being
  // drained. If both are due, the restart sets scanning, so the hashing call returns at once and
  // the new scan's end triggers it instead.
  if (sync_ended) restart_compare(state);
  if (scan_done_sha) start_compare_hashing(state);
  return state.scanning || state.syncing || state.hashing;
}

}  // namespace quillmoor

// Copying the files the user chose across the two compared folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "compare/compare_rows.h"
#include "quillops/channel.h"

namespace quillmoor {

struct SyncPair {
  fs::path source;
  fs::path destination;
  // The compared folder the destination lies in: nothing is written through
  // a link found between it and the destination.
  fs::path destination_root;
  // What the comparison saw at the destination; none: nothing was there.
  std::optional<CompareFileInfo> expected_destination;
};

namespace sync_event {
struct Progress { uint64_t copied = 0, total = 0; };
struct Failed { fs::path source; std::string message; };
struct Done { uint64_t copied = 0, failed = 0; };
}  // namespace sync_event

using SyncEvent = std::variant<sync_event::Progress, sync_event::Failed, sync_event::Done>;

std::optional<SyncPair> compare_sync_pair(const CompareRow& row, const fs::path& left_root,
                                          const fs::path& right_root);

// Copies one pair; the error text on failure.
std::expected<void, std::string> sync_copy_one(const SyncPair& pair);

void sync_copy_worker(const std::vector<SyncPair>& pairs, const quillops::Sender<SyncEvent>& events);

quillops::Receiver<SyncEvent> start_sync_copy_thread(std::vector<SyncPair> pairs);

}  // namespace quillmoor

// Sizes of local folders, walked in the background (at most three walks at a
// time) and kept for the rest of the run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "entries/paths.h"
#include "quillops/channel.h"
#include "platform/repaint_request.h"

namespace quillmoor {

namespace fs = std::filesystem;

using FolderSizeResult = std::pair<fs::path, uint64_t>;

class FolderSizeCache {
 public:
  static constexpr unsigned kMaxWalks = 3;

  FolderSizeCache();

  // The size when known. Otherwise starts a walk when fewer than three run
  // (the folder is then marked as being computed) and gives none; with three
  // running it records nothing, so a later call tries again.
  std::optional<uint64_t> request(const RepaintRequester& repaint, const fs::path& folder);

  // Stores every result waiting on the channel; returns how many arrived.
  size_t drain();

  unsigned running() const { return running_->load(); }

 private:
  quillops::Sender<FolderSizeResult> sender_;
  quillops::Receiver<FolderSizeResult> receiver_;
  PathMap<std::optional<uint64_t>> sizes_;
  std::shared_ptr<std::atomic<unsigned>> running_;
};

// Body of a walk thread: walks, sends, counts itself out, asks for a frame.
void folder_size_thread(quillops::Sender<FolderSizeResult> sender, fs::path folder,
                        std::shared_ptr<std::atomic<unsigned>> running, RepaintRequester repaint);

// Sum of the sizes of everything below `folder`, links counted by their own
// size and never followed. Iterative (any depth), stays on the folder's file
// system, never enters /proc or /sys. What cannot be read counts 0.
uint64_t folder_size_walk(const fs::path& folder);

}  // namespace quillmoor

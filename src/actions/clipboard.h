// The internal file clipboard of Ctrl+C, Ctrl+X and Ctrl+V: paths of local
// tabs only, never the system clipboard, never saved.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "queue/operations_queue.h"
#include "panes/tab.h"

namespace quillmoor {

struct PaneClipboard {
  std::vector<std::filesystem::path> paths;  // selection order
  bool cut = false;
  bool operator==(const PaneClipboard&) const = default;
};

class FileActionSink;

// Ctrl+C (cut off) and Ctrl+X (cut on) on the active tab.
void clipboard_copy(std::optional<PaneClipboard>& clipboard, const Tab& tab, bool cut, FileActionSink& sink);
// Ctrl+V into the active tab: takes the content out and queues the copy or move.
void paste_clipboard(std::optional<PaneClipboard>& clipboard, const Tab& tab, OperationsQueue& queue,
                     bool verify_after_copy, FileActionSink& sink);

}  // namespace quillmoor

// The search window's state and what its buttons and its job do to it; the
// drawing lives in the interface layer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "search/search_worker.h"

namespace quillmoor {

struct SearchState {
  std::optional<SearchJob> job;
  fs::path root;
  std::string folder_text;
  std::string mask_text;
  std::string content_text;
  std::vector<SearchHit> results;  // in arrival order
  uint64_t files_examined = 0;
  bool use_regex = false;
  bool case_sensitive = false;
  bool running = false;
};

// What the window asked for in one frame.
struct SearchRequests {
  bool close = false;
  bool start = false;
  bool cancel = false;
  std::optional<std::pair<fs::path, uint32_t>> open_in_editor;   // file, 1-based line
  std::optional<std::pair<fs::path, fs::path>> show_in_pane;     // folder, file
};

SearchState new_search_state(const fs::path& folder);

void cancel_search(SearchState& state);

// Start: none when the search began; otherwise the error to show (title and
// detail), and nothing changed.
struct SearchStartError {
  std::string title;
  std::string detail;
};
std::optional<SearchStartError> start_search_from_fields(SearchState& state);

// Takes what the worker sent; true while the search still runs.
bool poll_search_state(SearchState& state);

}  // namespace quillmoor

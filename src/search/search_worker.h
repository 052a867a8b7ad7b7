// Finding files below a folder by name mask and by content, on a thread of
// its own that reports through a channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "quillops/channel.h"

namespace quillmoor {

namespace fs = std::filesystem;

struct SearchOptions {
  fs::path root;
  std::optional<std::string> name_mask;  // none: every name passes
  std::optional<std::string> content;    // none: a name-only search
  bool use_regex = false;
  bool case_sensitive = false;  // content only; the mask never respects case
};

struct SearchHit {
  fs::path path;
  std::optional<std::string> line_text;  // content hits: trimmed, first 200 characters
  std::optional<uint32_t> line;          // content hits: 1-based
};

namespace search_event {
struct Progress { uint64_t files_examined = 0; };
struct Done {
  uint64_t files_examined = 0;
  uint64_t hits = 0;
  std::optional<std::string> error;  // the pattern was refused; nothing was searched
};
struct Hit { SearchHit hit; };
}  // namespace search_event

using SearchEvent = std::variant<search_event::Progress, search_event::Done, search_event::Hit>;

struct SearchJob {
  quillops::Receiver<SearchEvent> events;
  std::shared_ptr<std::atomic<bool>> cancel;
};

inline constexpr uint64_t kSearchProgressEvery = 30;
inline constexpr size_t kSearchLineTextChars = 200;
// Content is read in steps of this size; a line longer than kSearchLineLimit
// is tested on its first kSearchLineLimit bytes or a little more (up to one
// step), so no file and no line is ever held whole.
inline constexpr size_t kSearchReadStep = 256 * 1024;
inline constexpr size_t kSearchLineLimit = 1024 * 1024;

// The regular-expression engine's complaint about the options' pattern, or
// none when there is no pattern or it compiles.
std::optional<std::string> search_pattern_error(const SearchOptions& options);

// Starts a detached worker; Done comes exactly once.
SearchJob start_search(SearchOptions options);

// The worker's body: walks depth-first in listing order without following
// links below the root, and sends Progress, Hit and one Done.
void search_worker(const SearchOptions& options, const quillops::Sender<SearchEvent>& events,
                   const std::atomic<bool>& cancel);

}  // namespace quillmoor

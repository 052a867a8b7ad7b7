/*
 * Walks a folder tree depth first on a detached thread and reports through a channel. The pattern
 * is compiled once, then a stack of listed folders is worked off: regular files are filtered by
 * name and, when content is wanted, scanned line by line. The cancel flag is shared with whoever
 * started the search and is looked at between entries, between read steps and after each line hit.
 * A cancelled walk still closes with a Done event, as a finished one does.
 */
#include "search/search_worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/dir_enum.h"
#include "search/content_matcher.h"
#include "search/line_scan.h"
#include "search/mask_match.h"
#include "search/open_regular.h"
#include "text/text_lower.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

using platform::DirEntryType;
using platform::DirHandle;
namespace ev = search_event;

// Mask and names both pass through here, which is what makes the name match ignore case: "A*.TXT"
// becomes "a*.txt". `out` is cleared, not replaced, so its storage serves name after name. One
// code point may lower to more than one, hence the counted append.
void lower_code_points_into(std::string_view utf8, std::u32string& out) {
  out.clear();
  bool ascii = true;
  for (unsigned char c : utf8) ascii &= c < 0x80;
  if (ascii) {
    for (unsigned char c : utf8) out.push_back(static_cast<char32_t>((c >= 'A' && c <= 'Z') ? c + 32 : c));
    return;
  }
  size_t i = 0;
  char32_t lowered[2];
  while (i < utf8.size()) {
    const char32_t cp = decode_utf8_at(utf8, i);
    const size_t n = lower_code_point(cp, lowered);
    out.append(lowered, n);
  }
}

std::u32string lower_code_points(std::string_view utf8) {
  std::u32string out;
  lower_code_points_into(utf8, out);
  return out;
}

struct Entry {
  std::string name;
  DirEntryType type;
};

// A folder being worked through: its entries are listed in full on entry and `next` is the first
// one not yet handled. `dir` is empty for folders too deep to keep open, and lookups then go by
// `path`.
struct Frame {
  std::optional<DirHandle> dir;
  std::string path;  // with a trailing separator
  std::vector<Entry> entries;
  size_t next = 0;
};

// Folders held open at once; deeper ones are opened by their full path.
constexpr size_t kOpenFolders = 64;

class SearchWalk {
 public:
  // The channel, the flag and the matcher are held by reference or pointer and must outlive the
  // walk; a null matcher means a search by name alone.
  SearchWalk(const SearchOptions& options, const quillops::Sender<SearchEvent>& events,
             const std::atomic<bool>& cancel, const ContentMatcher* matcher)
      : events_(events), cancel_(cancel), matcher_(matcher) {
    if (options.name_mask && !options.name_mask->empty()) mask_ = lower_code_points(*options.name_mask);
  }

  void run(const fs::path& root) {
    auto dir = DirHandle::open(root);  // the root may be a link
    if (!dir) return finish();
    std::string prefix = root.native();
    if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
    push(std::move(*dir), std::move(prefix));
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      if (top.next == top.entries.size()) {
        frames_.pop_back();
        continue;
      }
      Entry entry = std::move(top.entries[top.next++]);
      if (cancel_.load(std::memory_order_relaxed)) return finish();
      DirEntryType type = entry.type;
      if (type == DirEntryType::Unknown) type = stat_type(top, entry.name);
      // Entering a folder grows the stack and may move its frames, so `top` must not be used after
      // it; the next round fetches it again.
      if (type == DirEntryType::Dir) {
        // Another mount is not entered, as a junction is not.
        if (!mount_inside(top, entry.name)) enter(top, entry.name);
        continue;
      }
      if (type != DirEntryType::File) continue;
      if (!handle_file(top.path, entry.name)) return;
    }
    finish();
  }

 private:
  void finish() { events_.send(ev::Done{examined_, hits_, std::nullopt}); }

  // For entries whose listing gave no type. The open folder is asked first, the full path when
  // there is none or the call fails. A second lstat is needed at the end because "not a link, not
  // a folder" could still be a pipe or a device.
  DirEntryType stat_type(const Frame& frame, const std::string& name) {
    std::expected<platform::EntryStat, std::error_code> st =
        frame.dir ? frame.dir->stat_entry(name.c_str())
                  : std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    if (!st) {
      struct stat raw;
      if (::lstat((frame.path + name).c_str(), &raw) != 0) return DirEntryType::Other;
      if (S_ISDIR(raw.st_mode)) return DirEntryType::Dir;
      if (S_ISREG(raw.st_mode)) return DirEntryType::File;
      return DirEntryType::Other;
    }
    if (st->is_link) return DirEntryType::Link;
    if (st->is_dir) return DirEntryType::Dir;
    struct stat raw;
    if (::lstat((frame.path + name).c_str(), &raw) == 0 && S_ISREG(raw.st_mode)) return DirEntryType::File;
    return DirEntryType::Other;
  }

  // A failed stat counts as no mount, which leaves it to the opening of the folder to fail.
  static bool mount_inside(const Frame& frame, const std::string& name) {
    auto st = platform::stat_in(frame.dir, name.c_str(), frame.path + name);
    return st && st->mount_root;
  }

  void enter(const Frame& parent, const std::string& name) {
    std::string path = parent.path + name + '/';
    std::expected<DirHandle, std::error_code> dir = platform::open_in(parent.dir, name.c_str(), path);
    if (!dir) return;  // unreadable folders are passed over
    push(std::move(*dir), std::move(path));
  }

  void push(DirHandle dir, std::string path) {
    Frame frame;
    frame.path = std::move(path);
    dir.for_each([&](const char* name, size_t length, DirEntryType type) {
      frame.entries.push_back(Entry{std::string(name, length), type});
    });
    // The entries are already copied, so the handle is only a shortcut for lookups. Frames 1 to 64
    // keep theirs; the 65th drops it.
    if (frames_.size() < kOpenFolders) frame.dir = std::move(dir);
    frames_.push_back(std::move(frame));
  }

  // False when the search ended here (cancelled after a hit).
  bool handle_file(const std::string& folder, const std::string& name) {
    if (!mask_.empty()) {
      // A name that is not valid UTF-8 is decoded and re-encoded for the mask test only; the path
      // built below keeps the original bytes.
      if (is_valid_utf8(name))
        lower_code_points_into(name, name_scratch_);
      else
        lower_code_points_into(lossy(name), name_scratch_);
      if (!mask_matches(mask_, name_scratch_)) return true;
    }
    // Counted before the file is opened, so files that cannot be read are included, while names
    // the mask rejects are not.
    ++examined_;
    if (examined_ % kSearchProgressEvery == 0) events_.send(ev::Progress{examined_});
    std::string path = folder + name;
    if (!matcher_) {
      events_.send(ev::Hit{SearchHit{fs::path(std::move(path)), std::nullopt, std::nullopt}});
      ++hits_;
      return true;
    }
    const int fd = open_regular(path);
    if (fd < 0) return true;
    line_hits_.clear();
    // Hits are collected first and sent only after the whole file was read, so a file that proves
    // invalid halfway contributes none.
    const ScanEnd end = scan_file_lines(fd, *matcher_, line_hits_, read_buffer_, cancel_);
    ::close(fd);
    if (end == ScanEnd::Cancelled) {
      finish();
      return false;
    }
    if (end == ScanEnd::Unreadable) return true;  // examined, never a hit
    for (LineHit& hit : line_hits_) {
      events_.send(ev::Hit{SearchHit{fs::path(path), std::move(hit.text), hit.line}});
      ++hits_;
      // Checked after the send, so the hit just sent is in the total that Done reports.
      if (cancel_.load(std::memory_order_relaxed)) {
        finish();
        return false;
      }
    }
    return true;
  }

  static std::string lossy(std::string_view bytes) {
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) append_utf8(out, decode_utf8_at(bytes, i));
    return out;
  }

  const quillops::Sender<SearchEvent>& events_;
  const std::atomic<bool>& cancel_;
  const ContentMatcher* matcher_;
  std::u32string mask_;
  std::u32string name_scratch_;
  std::vector<Frame> frames_;
  std::vector<LineHit> line_hits_;
  ReadBuffer read_buffer_;
  uint64_t examined_ = 0, hits_ = 0;
};

}  // namespace

// Compiles the pattern with the settings the worker will use and keeps only the error. Plain text
// and empty content need no check, as they are never compiled.
std::optional<std::string> search_pattern_error(const SearchOptions& options) {
  if (!options.use_regex || !options.content || options.content->empty()) return std::nullopt;
  std::string error;
  if (ContentMatcher::make(*options.content, true, options.case_sensitive, &error)) return std::nullopt;
  return error;
}

void search_worker(const SearchOptions& options, const quillops::Sender<SearchEvent>& events,
                   const std::atomic<bool>& cancel) {
  std::optional<ContentMatcher> matcher;
  if (options.content && !options.content->empty()) {
    std::string error;
    matcher = ContentMatcher::make(*options.content, options.use_regex, options.case_sensitive, &error);
    // A refused pattern finds nothing rather than everything.
    if (!matcher) {
      events.send(ev::Done{0, 0, std::move(error)});
      return;
    }
  }
  // The walk runs to its end within this statement, so the pointer to the local matcher stays
  // valid.
  SearchWalk(options, events, cancel, matcher ? &*matcher : nullptr).run(options.root);
}

SearchJob start_search(SearchOptions options) {
  auto [sender, receiver] = quillops::channel<SearchEvent>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The closure owns the options and the sender and shares the flag, so the thread can outlive the
  // returned job: a caller may raise the flag and drop the job without waiting.
  std::thread([options = std::move(options), sender = std::move(sender), cancel] {
    search_worker(options, sender, *cancel);
  }).detach();
  return SearchJob{std::move(receiver), std::move(cancel)};
}

}  // namespace quillmoor

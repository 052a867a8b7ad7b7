#include "panes/local_listing.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>
#include <thread>
#include <fmt/format.h>

#include "entries/paths.h"
#include "platform/dir_enum.h"

namespace quillmoor {

namespace {

bool is_valid_utf8(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return utf8_lossy(s) == s;
  }
  return true;
}

}  // namespace

namespace {

// Large folders are described by a few threads at once: the per-entry
// metadata call dominates, and on network mounts it is mostly waiting.
constexpr size_t kEntriesPerWorker = 2048;
constexpr unsigned kMaxWorkers = 4;

struct Names {
  std::string bytes;            // every kept name, each followed by NUL
  std::vector<uint32_t> starts;  // where each name begins in `bytes`
};

// Fills `out` from names [begin, end); false marks entries that vanished.
void describe(const platform::DirHandle& dir, const Names& names, const std::string& base, size_t begin,
              size_t end, std::vector<FileEntry>& out, std::vector<char>& kept) {
  std::string full = base;
  const size_t base_len = base.size();
  for (size_t i = begin; i < end; ++i) {
    const char* name = names.bytes.data() + names.starts[i];
    auto st = dir.stat_entry(name);
    if (!st) continue;  // gone since it was enumerated, or unreadable: skipped
    std::string_view raw(name);
    FileEntry& e = out[i];
    e.name = is_valid_utf8(raw) ? std::string(raw) : utf8_lossy(raw);
    full.resize(base_len);
    full.append(raw);
    e.path = full;
    e.is_link = st->is_link;
    e.is_dir = st->is_dir && !st->is_link;
    e.size = e.is_dir ? 0 : st->size;
    e.modified = file_time_from_unix(st->mtime_sec, st->mtime_nsec);
    e.is_hidden = raw[0] == '.';
    if (!e.is_dir) e.extension = name_extension(e.name);
    kept[i] = 1;
  }
}

}  // namespace

LocalListing list_local_folder(const fs::path& folder, bool show_hidden) {
  // A program-made root never names a folder on disk.
  if (is_virtual_path(folder)) return std::unexpected(std::error_code(ENOENT, std::system_category()));
  auto dir = platform::DirHandle::open(folder);
  if (!dir) return std::unexpected(dir.error());

  Names names;
  size_t seen = 0;
  std::error_code read_error = dir->for_each([&](const char* name, size_t length, platform::DirEntryType) {
    ++seen;
    if (name[0] == '.' && !show_hidden) return;
    names.starts.push_back(static_cast<uint32_t>(names.bytes.size()));
    names.bytes.append(name, length + 1);
  });
  // A folder that cannot be read at all is an error; one that fails mid-way
  // keeps what was read, like an item error.
  if (read_error && seen == 0) return std::unexpected(read_error);

  std::string base = folder.native();
  if (base.empty() || base.back() != '/') base += '/';
  const size_t n = names.starts.size();
  std::vector<FileEntry> entries;
  entries.reserve(n + 1);  // a spare row: a tab puts its ".." row in front in place
  entries.resize(n);
  std::vector<char> kept(n, 0);

  unsigned workers = static_cast<unsigned>(std::min<size_t>(n / kEntriesPerWorker, kMaxWorkers));
  workers = std::min(workers, std::max(1u, std::thread::hardware_concurrency()));
  if (workers <= 1) {
    describe(*dir, names, base, 0, n, entries, kept);
  } else {
    std::vector<std::thread> threads;
    const size_t chunk = (n + workers - 1) / workers;
    size_t next = chunk;  // this thread takes the first chunk
    for (unsigned w = 1; w < workers; ++w, next += chunk) {
      size_t begin = next, end = std::min(n, next + chunk);
      if (begin >= end) break;
      try {
        threads.emplace_back(describe, std::cref(*dir), std::cref(names), std::cref(base), begin, end,
                             std::ref(entries), std::ref(kept));
      } catch (const std::system_error&) {
        describe(*dir, names, base, begin, end, entries, kept);  // no thread: do it here
      }
    }
    describe(*dir, names, base, 0, std::min(n, chunk), entries, kept);
    for (std::thread& t : threads) t.join();
  }

  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!kept[i]) continue;
    if (out != i) entries[out] = std::move(entries[i]);
    ++out;
  }
  entries.resize(out);
  return entries;
}

std::string os_error_text(std::error_code error) {
  return fmt::format("{} (os error {})", error.message(), error.value());
}

}  // namespace quillmoor

#include "local_listing.h"

#include <cerrno>
#include <fmt/format.h>

#include "paths.h"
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

LocalListing list_local_folder(const fs::path& folder, bool show_hidden) {
  // A program-made root never names a folder on disk.
  if (is_virtual_path(folder)) return std::unexpected(std::error_code(ENOENT, std::system_category()));
  auto dir = platform::DirHandle::open(folder);
  if (!dir) return std::unexpected(dir.error());

  std::string base = folder.native();
  if (base.empty() || base.back() != '/') base += '/';
  const size_t base_len = base.size();

  std::vector<FileEntry> entries;
  size_t seen = 0;
  std::error_code read_error = dir->for_each([&](const char* name, size_t length, platform::DirEntryType) {
    ++seen;
    std::string_view raw(name, length);
    bool hidden = raw[0] == '.';
    if (hidden && !show_hidden) return;
    auto st = dir->stat_entry(name);
    if (!st) return;  // gone since it was enumerated, or unreadable: skipped
    FileEntry e;
    e.name = is_valid_utf8(raw) ? std::string(raw) : utf8_lossy(raw);
    base.resize(base_len);
    base.append(raw);
    e.path = fs::path(base);
    e.is_link = st->is_link;
    e.is_dir = st->is_dir && !st->is_link;
    e.size = e.is_dir ? 0 : st->size;
    e.modified = file_time_from_unix(st->mtime_sec, st->mtime_nsec);
    e.is_hidden = hidden;
    if (!e.is_dir) e.extension = name_extension(e.name);
    entries.push_back(std::move(e));
  });
  // A folder that cannot be read at all is an error; one that fails mid-way
  // keeps what was read, like an item error.
  if (read_error && seen == 0) return std::unexpected(read_error);
  return entries;
}

std::string os_error_text(std::error_code error) {
  return fmt::format("{} (os error {})", error.message(), error.value());
}

}  // namespace quillmoor

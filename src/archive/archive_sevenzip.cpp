#include "archive/archive_sevenzip.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <fmt/format.h>

#include "archive/archive_io.h"
#include "archive/archive_kind.h"
#include "archive/sevenzip_program.h"

namespace quillmoor {

struct SevenZipReader::Impl {
  archive* ar = nullptr;
  // Every header, read at opening; the data comes from 7-Zip itself.
  std::vector<SevenZipEntryInfo> entries;
  std::vector<std::string> link_targets;  // per entry; empty unless a link
  std::vector<size_t> data_index;         // per entry: its place among the entries holding data
  std::optional<SevenZipDataStream> data;
  size_t next_entry = 0;
  size_t link_pos = 0;

  ~Impl() {
    if (ar) archive_read_free(ar);
  }

  std::string error_text(std::string_view fallback) const {
    const char* s = archive_error_string(ar);
    std::string text = s && *s ? s : std::string(fallback);
    return text;
  }

  // One header; false after the last.
  std::expected<bool, std::string> read_header() {
    archive_entry* ae = nullptr;
    int r = archive_read_next_header(ar, &ae);
    if (r == ARCHIVE_EOF) return false;
    if (r < ARCHIVE_WARN) return std::unexpected(error_text("Truncated or damaged 7z archive"));
    SevenZipEntryInfo info;
    const char* name = archive_entry_pathname_utf8(ae);
    if (!name) name = archive_entry_pathname(ae);
    info.stored_name = name ? name : "";
    info.size = archive_entry_size_is_set(ae) && archive_entry_size(ae) > 0
                    ? static_cast<uint64_t>(archive_entry_size(ae))
                    : 0;
    info.is_dir = archive_entry_filetype(ae) == AE_IFDIR;
    if (archive_entry_mtime_is_set(ae))
      info.modified = unix_to_file_time(archive_entry_mtime(ae), archive_entry_mtime_nsec(ae));
    std::string target;
    if (archive_entry_filetype(ae) == AE_IFLNK) {
      const char* t = archive_entry_symlink_utf8(ae);
      if (!t) t = archive_entry_symlink(ae);
      target = t ? t : "";
      info.size = target.size();
    }
    entries.push_back(std::move(info));
    link_targets.push_back(std::move(target));
    return true;
  }

  std::expected<void, std::string> read_headers(const std::filesystem::path& path) {
    for (;;) {
      auto more = read_header();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
    }
    // A link's target is its data in 7z too: it keeps its place in the data stream.
    std::vector<SevenZipDataEntry> with_data;
    data_index.assign(entries.size(), SIZE_MAX);
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].is_dir || entries[i].size == 0) continue;
      data_index[i] = with_data.size();
      with_data.push_back({entries[i].stored_name, entries[i].size});
    }
    data.emplace(path, std::move(with_data));
    return {};
  }
};

SevenZipReader::SevenZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SevenZipReader::SevenZipReader(SevenZipReader&&) noexcept = default;
SevenZipReader& SevenZipReader::operator=(SevenZipReader&&) noexcept = default;
SevenZipReader::~SevenZipReader() = default;

std::expected<SevenZipReader, std::string> open_7z_reader(const std::filesystem::path& path,
                                                          std::string_view password) {
  Utf8LocaleScope utf8;
  auto impl = std::make_unique<SevenZipReader::Impl>();
  impl->ar = archive_read_new();
  if (!impl->ar) return std::unexpected(system_error_text(ENOMEM));
  archive_read_support_format_7zip(impl->ar);
  if (!password.empty()) archive_read_add_passphrase(impl->ar, std::string(password).c_str());
  if (archive_read_open_filename(impl->ar, path.c_str(), 256 * 1024) != ARCHIVE_OK) {
    std::string text = impl->error_text("Cannot open the archive");
    if (int err = archive_errno(impl->ar); err > 0 && text.find(path.string()) != std::string::npos)
      text += ": " + system_error_text(err);
    return std::unexpected(text);
  }
  if (auto read = impl->read_headers(path); !read) return std::unexpected(read.error());
  archive_read_free(impl->ar);
  impl->ar = nullptr;
  return SevenZipReader(std::move(impl));
}

std::expected<std::optional<SevenZipEntryInfo>, std::string> SevenZipReader::next() {
  Impl& s = *impl_;
  if (s.next_entry >= s.entries.size()) return std::nullopt;
  s.link_pos = 0;
  return s.entries[s.next_entry++];
}

std::expected<size_t, std::string> SevenZipReader::read(std::span<std::byte> buf) {
  Impl& s = *impl_;
  if (s.next_entry == 0) return 0;
  const size_t i = s.next_entry - 1;
  if (const std::string& target = s.link_targets[i]; !target.empty()) {
    size_t n = std::min(buf.size(), target.size() - s.link_pos);
    std::memcpy(buf.data(), target.data() + s.link_pos, n);
    s.link_pos += n;
    return n;
  }
  if (s.data_index[i] == SIZE_MAX) return 0;
  return s.data->read(s.data_index[i], buf);
}

}  // namespace quillmoor

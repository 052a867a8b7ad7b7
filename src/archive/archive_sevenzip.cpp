#include "archive/archive_sevenzip.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <fmt/format.h>

#include "archive/archive_io.h"
#include "archive/archive_kind.h"

namespace quillmoor {

struct SevenZipReader::Impl {
  archive* ar = nullptr;
  std::optional<SevenZipEntryInfo> pending;  // the first entry, read while opening
  bool first_taken = false;
  bool at_end = false;
  std::string link_target;
  size_t link_pos = 0;
  bool is_link = false;

  ~Impl() {
    if (ar) archive_read_free(ar);
  }

  std::string error_text(std::string_view fallback) const {
    const char* s = archive_error_string(ar);
    std::string text = s && *s ? s : std::string(fallback);
    return text;
  }

  // One header; fills the link fields for the data reads that follow.
  std::expected<std::optional<SevenZipEntryInfo>, std::string> read_header() {
    archive_entry* ae = nullptr;
    int r = archive_read_next_header(ar, &ae);
    if (r == ARCHIVE_EOF) {
      at_end = true;
      return std::nullopt;
    }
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
    is_link = archive_entry_filetype(ae) == AE_IFLNK;
    link_pos = 0;
    link_target.clear();
    if (is_link) {
      const char* t = archive_entry_symlink_utf8(ae);
      if (!t) t = archive_entry_symlink(ae);
      link_target = t ? t : "";
      info.size = link_target.size();
    }
    return info;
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
  auto first = impl->read_header();
  if (!first) return std::unexpected(first.error());
  impl->pending = std::move(*first);
  return SevenZipReader(std::move(impl));
}

std::expected<std::optional<SevenZipEntryInfo>, std::string> SevenZipReader::next() {
  if (!impl_->first_taken) {
    impl_->first_taken = true;
    return std::move(impl_->pending);
  }
  if (impl_->at_end) return std::nullopt;
  Utf8LocaleScope utf8;
  return impl_->read_header();
}

std::expected<size_t, std::string> SevenZipReader::read(std::span<std::byte> buf) {
  Impl& s = *impl_;
  if (s.at_end) return 0;
  if (s.is_link) {
    size_t n = std::min(buf.size(), s.link_target.size() - s.link_pos);
    std::memcpy(buf.data(), s.link_target.data() + s.link_pos, n);
    s.link_pos += n;
    return n;
  }
  Utf8LocaleScope utf8;
  la_ssize_t got = archive_read_data(s.ar, buf.data(), buf.size());
  if (got < 0) return std::unexpected(s.error_text("Truncated or damaged 7z archive"));
  return static_cast<size_t>(got);
}

}  // namespace quillmoor

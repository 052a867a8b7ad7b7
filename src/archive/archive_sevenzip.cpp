#include "archive/archive_sevenzip.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "archive/archive_io.h"
#include "archive/archive_kind.h"
#include "archive/sevenzip_program.h"

namespace quillmoor {

namespace {

// 7-Zip's listing shows a line feed in a name as "_".
std::string as_7zz_shows(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '\n') c = '_';
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

struct HeaderName {
  std::string name;
  uint64_t size = 0;
};

// The stored names as the headers hold them, read by libarchive; empty when
// it cannot read them. Only asked for when 7-Zip's listing may have shown a
// line feed as "_": the bytes of the name are in the headers alone.
std::vector<HeaderName> header_names(const std::filesystem::path& path) {
  Utf8LocaleScope utf8;
  std::vector<HeaderName> out;
  archive* ar = archive_read_new();
  if (!ar) return out;
  archive_read_support_format_7zip(ar);
  if (archive_read_open_filename(ar, path.c_str(), 256 * 1024) == ARCHIVE_OK) {
    archive_entry* ae = nullptr;
    int r;
    while ((r = archive_read_next_header(ar, &ae)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
      const char* name = archive_entry_pathname_utf8(ae);
      if (!name) name = archive_entry_pathname(ae);
      uint64_t size = archive_entry_size_is_set(ae) && archive_entry_size(ae) > 0
                          ? static_cast<uint64_t>(archive_entry_size(ae))
                          : 0;
      if (archive_entry_filetype(ae) == AE_IFLNK) {
        const char* t = archive_entry_symlink_utf8(ae);
        if (!t) t = archive_entry_symlink(ae);
        size = t ? std::string_view(t).size() : 0;
      }
      out.push_back({name ? name : "", size});
    }
    if (r != ARCHIVE_EOF) out.clear();
  }
  archive_read_free(ar);
  return out;
}

// Each listed name that may hide a line feed gets the headers' bytes when
// the headers' entry at that place shows the same way; the headers leave out
// entries libarchive cannot name, so the two lists are walked side by side.
void restore_exact_names(const std::filesystem::path& path, std::vector<SevenZipListedEntry>& listed,
                         std::vector<std::string>& names) {
  bool any = false;
  for (const auto& e : listed) any = any || e.name.find('_') != std::string::npos;
  if (!any) return;
  std::vector<HeaderName> headers = header_names(path);
  size_t j = 0;
  for (size_t i = 0; i < listed.size() && j < headers.size(); ++i) {
    if (as_7zz_shows(headers[j].name) != listed[i].name || headers[j].size != listed[i].size) continue;
    names[i] = headers[j].name;
    ++j;
  }
}

}  // namespace

struct SevenZipReader::Impl {
  std::vector<SevenZipEntryInfo> entries;
  std::vector<size_t> data_index;  // per entry: its place among the entries holding data
  std::optional<SevenZipDataStream> data;
  size_t next_entry = 0;
};

SevenZipReader::SevenZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SevenZipReader::SevenZipReader(SevenZipReader&&) noexcept = default;
SevenZipReader& SevenZipReader::operator=(SevenZipReader&&) noexcept = default;
SevenZipReader::~SevenZipReader() = default;

std::expected<SevenZipReader, std::string> open_7z_reader(const std::filesystem::path& path,
                                                          std::string_view password) {
  // A file that cannot be opened is the system's word, not 7-Zip's.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  ::close(fd);
  auto listed = list_7z_with_7zz(path, password);
  if (!listed) return std::unexpected(listed.error());
  std::vector<std::string> names;
  for (const auto& e : *listed) names.push_back(e.name);
  restore_exact_names(path, *listed, names);

  auto impl = std::make_unique<SevenZipReader::Impl>();
  std::vector<SevenZipDataEntry> with_data;
  impl->data_index.assign(listed->size(), SIZE_MAX);
  for (size_t i = 0; i < listed->size(); ++i) {
    SevenZipListedEntry& e = (*listed)[i];
    impl->entries.push_back({names[i], e.size, e.modified, e.is_dir});
    // A link's target is its data in 7z: it keeps its place in the data stream.
    if (!e.has_data()) continue;
    impl->data_index[i] = with_data.size();
    with_data.push_back({names[i], std::move(e)});
  }
  impl->data.emplace(path, std::move(with_data));
  return SevenZipReader(std::move(impl));
}

std::expected<std::optional<SevenZipEntryInfo>, std::string> SevenZipReader::next() {
  Impl& s = *impl_;
  if (s.next_entry >= s.entries.size()) return std::nullopt;
  return s.entries[s.next_entry++];
}

std::expected<size_t, std::string> SevenZipReader::read(std::span<std::byte> buf) {
  Impl& s = *impl_;
  if (s.next_entry == 0) return 0;
  const size_t i = s.next_entry - 1;
  if (s.data_index[i] == SIZE_MAX) return 0;
  return s.data->read(s.data_index[i], buf);
}

}  // namespace quillmoor

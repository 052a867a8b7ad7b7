/*
 * Decodes an entry by feeding libarchive a made-up stream: a local header rebuilt in memory, then
 * the compressed bytes read from the descriptor. open() checks the entry, rebuilds its header and
 * lets libarchive parse it; each read() for a file then asks for decoded bytes, and libarchive
 * calls on_read back when it needs more input. Both sides share one heap-allocated Impl, whose
 * address stays the same when the ZipEntryReader is moved. Length and checksum are compared with
 * the directory's values in read(), so a caller has to read until 0 to have the data verified.
 */
#include "archive/zip_entry_reader.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "archive/archive_kind.h"

namespace quillmoor {

struct ZipEntryReader::Impl {
  archive* ar = nullptr;
  // Borrowed: the destructor frees the libarchive handle but does not close this, so the caller
  // keeps it open while reading.
  int fd = -1;
  // libarchive is handed a local header rebuilt from the central directory,
  // then exactly the entry's data: the sizes and checksum come from the
  // directory, so an entry whose local header defers them to a data
  // descriptor (with or without its signature) reads like any other.
  std::vector<std::byte> header;
  size_t header_pos = 0;
  uint64_t pos = 0;    // next data byte to hand to libarchive
  uint64_t limit = 0;  // the end of the entry's data
  size_t chunk = 0;
  // Sized to the read, left unset: most entries are small, and one of the
  // whole 256 KiB cleared per entry cost more than its data.
  std::unique_ptr<std::byte[]> buffer;
  size_t buffer_size = 0;
  uint64_t declared = 0;
  uint64_t produced = 0;
  uint32_t expected_crc = 0;  // the central directory's: the local header may disagree
  uLong crc = 0;
  std::string link_target;  // libarchive turns a link entry's data into its target
  size_t link_pos = 0;
  bool is_link = false;
  bool ended = false;

  ~Impl() {
    if (ar) archive_read_free(ar);
  }

  // libarchive's read callback: a positive count is a block, 0 the end of input, -1 an error. The
  // block must stay valid until the next call, which is why it lives in header or buffer.
  static la_ssize_t on_read(archive* a, void* self_ptr, const void** out) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (self->header_pos < self->header.size()) {
      *out = self->header.data() + self->header_pos;
      size_t n = self->header.size() - self->header_pos;
      self->header_pos = self->header.size();
      return static_cast<la_ssize_t>(n);
    }
    // Stopping at limit keeps the next entry's header out of the stream. For 300,000 bytes of data
    // the first read asks for 262,144 and the second for the remaining 37,856.
    size_t want = static_cast<size_t>(std::min<uint64_t>(self->chunk, self->limit - self->pos));
    if (want == 0) return 0;
    if (self->buffer_size < want) {
      self->buffer = std::make_unique_for_overwrite<std::byte[]>(want);
      self->buffer_size = want;
    }
    int64_t n = read_at(self->fd, self->pos, std::span(self->buffer.get(), want));
    if (n < 0) {
      archive_set_error(a, static_cast<int>(-n), "%s", system_error_text(static_cast<int>(-n)).c_str());
      return -1;
    }
    // Advances by what arrived, so a short read resumes at the right offset.
    self->pos += static_cast<uint64_t>(n);
    *out = self->buffer.get();
    self->chunk = 256 * 1024;
    return n;
  }
};

namespace {
std::string reader_text(archive* a, std::string_view fallback) {
  const char* s = archive_error_string(a);
  return s && *s ? std::string(s) : std::string(fallback);
}

uint16_t lh_le16(const std::byte* p) {
  return static_cast<uint16_t>(std::to_integer<unsigned>(p[0]) | std::to_integer<unsigned>(p[1]) << 8);
}
void lh_put16(std::byte* p, uint16_t v) {
  p[0] = std::byte(v & 0xFF);
  p[1] = std::byte(v >> 8);
}
void lh_put32(std::byte* p, uint32_t v) {
  lh_put16(p, static_cast<uint16_t>(v));
  lh_put16(p + 2, static_cast<uint16_t>(v >> 16));
}
void lh_put64(std::byte* p, uint64_t v) {
  lh_put32(p, static_cast<uint32_t>(v));
  lh_put32(p + 4, static_cast<uint32_t>(v >> 32));
}

struct LocalHeader {
  std::vector<std::byte> rebuilt;
  uint64_t data_start = 0;
};

// The entry's local header as stored, with the data-descriptor flag cleared
// and the directory's checksum and sizes in place of whatever it holds.
std::expected<LocalHeader, std::string> rebuild_local_header(int fd, const ZipCentralEntry& entry,
                                                             const ZipDirectory& dir) {
  const std::string bad = zip_invalid_archive("Invalid local file header");
  std::byte fixed[30];
  int64_t got = read_at(fd, entry.local_header_offset, fixed);
  if (got < 0) return std::unexpected(zip_io_error(system_error_text(static_cast<int>(-got))));
  // The signature is compared as two little-endian halves, the bytes 50 4B 03 04.
  if (got != 30 || lh_le16(fixed) != 0x4b50 || lh_le16(fixed + 2) != 0x0403) return std::unexpected(bad);
  // These lengths come from the local header because its extra fields may differ from the
  // directory's. With the header at 1000, a 5-byte name and 28 extra bytes, data starts at 1063.
  const uint16_t name_len = lh_le16(fixed + 26), extra_len = lh_le16(fixed + 28);
  const uint64_t data_start = entry.local_header_offset + 30 + name_len + extra_len;
  // The first test must come first: it keeps the subtraction from wrapping below zero.
  if (data_start > dir.directory_offset || entry.compressed_size > dir.directory_offset - data_start)
    return std::unexpected(bad);
  std::vector<std::byte> rest(name_len + extra_len);
  got = read_at(fd, entry.local_header_offset + 30, rest);
  if (got < 0) return std::unexpected(zip_io_error(system_error_text(static_cast<int>(-got))));
  if (static_cast<size_t>(got) != rest.size()) return std::unexpected(bad);

  // 0xFFFFFFFF is itself the "see the ZIP64 field" marker, so a size of exactly that value needs
  // the field too.
  const bool zip64 = entry.compressed_size >= 0xFFFFFFFFu || entry.uncompressed_size >= 0xFFFFFFFFu;
  std::vector<std::byte> extra;
  // Walks the extra fields, each a 2-byte id, a 2-byte length and a payload: from 5, a 9-byte
  // payload leads to 18. The old ZIP64 field is dropped because its sizes are being replaced; a
  // field running past the end stops the walk and is left out with what follows.
  for (size_t p = name_len; p + 4 <= rest.size();) {
    const uint16_t id = lh_le16(&rest[p]), len = lh_le16(&rest[p + 2]);
    if (p + 4 + len > rest.size()) break;
    if (id != 0x0001) extra.insert(extra.end(), rest.begin() + static_cast<ptrdiff_t>(p),
                                   rest.begin() + static_cast<ptrdiff_t>(p + 4 + len));
    p += 4 + len;
  }
  if (zip64) {
    // Four bytes of id and length, then 16 of payload, with the uncompressed size first as ZIP64
    // orders them.
    std::byte field[20];
    lh_put16(field, 0x0001);
    lh_put16(field + 2, 16);
    lh_put64(field + 4, entry.uncompressed_size);
    lh_put64(field + 12, entry.compressed_size);
    extra.insert(extra.end(), field, field + 20);
  }
  // The length field has 16 bits, and the added ZIP64 field can push a nearly full extra area past
  // it.
  if (extra.size() > 0xFFFF) return std::unexpected(bad);

  LocalHeader out;
  out.data_start = data_start;
  out.rebuilt.assign(fixed, fixed + 30);
  std::byte* h = out.rebuilt.data();
  // With bit 3 left set libarchive would expect a descriptor after the data, but on_read stops
  // before one.
  lh_put16(h + 6, static_cast<uint16_t>(lh_le16(h + 6) & ~uint16_t{8}));
  lh_put32(h + 14, entry.crc32);
  // Both sizes get the marker even if just one is large, since the field built above carries both.
  lh_put32(h + 18, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(entry.compressed_size));
  lh_put32(h + 22, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(entry.uncompressed_size));
  lh_put16(h + 28, static_cast<uint16_t>(extra.size()));
  out.rebuilt.insert(out.rebuilt.end(), rest.begin(), rest.begin() + name_len);
  out.rebuilt.insert(out.rebuilt.end(), extra.begin(), extra.end());
  return out;
}
}  // namespace

ZipEntryReader::ZipEntryReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete Impl to
// delete it.
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

std::expected<ZipEntryReader, std::string> ZipEntryReader::open(int fd, const ZipCentralEntry& entry,
                                                               const ZipDirectory& dir) {
  if (std::string err = zip_entry_open_error(entry, dir); !err.empty()) return std::unexpected(err);
  auto local = rebuild_local_header(fd, entry, dir);
  if (!local) return std::unexpected(local.error());
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  impl->header = std::move(local->rebuilt);
  impl->pos = local->data_start;
  impl->limit = local->data_start + entry.compressed_size;
  // The first read covers a small entry whole; later reads take bigger steps.
  impl->chunk = static_cast<size_t>(std::clamp<uint64_t>(entry.compressed_size + 1024, 4096, 256 * 1024));
  impl->declared = entry.uncompressed_size;
  impl->expected_crc = entry.crc32;
  impl->crc = crc32(0L, Z_NULL, 0);

  Utf8LocaleScope utf8;
  impl->ar = archive_read_new();
  if (!impl->ar) return std::unexpected(zip_io_error(system_error_text(ENOMEM)));
  archive_read_support_format_zip_streamable(impl->ar);
  // From here on an early return destroys impl, which also frees the libarchive handle; the error
  // text is copied before that.
  if (archive_read_open(impl->ar, impl.get(), nullptr, &Impl::on_read, nullptr) != ARCHIVE_OK)
    return std::unexpected(zip_invalid_archive(reader_text(impl->ar, "Invalid local file header")));
  archive_entry* ae = nullptr;
  int r = archive_read_next_header(impl->ar, &ae);
  if (r < ARCHIVE_WARN || r == ARCHIVE_EOF)
    return std::unexpected(zip_invalid_archive(reader_text(impl->ar, "Invalid local file header")));
  if (archive_entry_is_encrypted(ae)) return std::unexpected(zip_unsupported(kZipPasswordRequired));
  // The target is already consumed with the header, so read() serves it from link_target instead
  // of asking libarchive for data.
  if (archive_entry_filetype(ae) == AE_IFLNK) {
    impl->is_link = true;
    const char* target = archive_entry_symlink_utf8(ae);
    if (!target) target = archive_entry_symlink(ae);
    impl->link_target = target ? target : "";
  }
  return ZipEntryReader(std::move(impl));
}

std::expected<size_t, std::string> ZipEntryReader::read(std::span<std::byte> buf) {
  Impl& s = *impl_;
  // An empty buf also yields 0, which then says nothing about the end of the entry.
  if (s.ended || buf.empty()) return 0;
  size_t n = 0;
  if (s.is_link) {
    n = std::min(buf.size(), s.link_target.size() - s.link_pos);
    std::memcpy(buf.data(), s.link_target.data() + s.link_pos, n);
    s.link_pos += n;
  } else {
    Utf8LocaleScope utf8;
    la_ssize_t got = archive_read_data(s.ar, buf.data(), buf.size());
    if (got < 0) return std::unexpected(reader_text(s.ar, "Invalid ZIP entry data"));
    n = static_cast<size_t>(got);
  }
  s.produced += n;
  // A declared size is only a claim: more or fewer bytes than it is damage.
  if (s.produced > s.declared || (n == 0 && s.produced != s.declared))
    return std::unexpected(zip_invalid_archive("entry data does not match its declared size"));
  if (!s.is_link && n > 0) s.crc = crc32(s.crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
  // The checksum is complete only at the end, so damaged bytes may already have been handed out
  // when this fails.
  if (n == 0 && !s.is_link && s.crc != s.expected_crc) return std::unexpected(zip_invalid_archive("Invalid checksum"));
  if (n == 0) s.ended = true;
  return n;
}

}  // namespace quillmoor

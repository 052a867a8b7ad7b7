/*
 * Builds a ZIP file front to back through a memory buffer. A file entry starts with a header whose
 * checksum and sizes are zero; write() appends deflated data, and end_file() patches the header
 * and files a record. finish() turns the records into the central directory, so an archive without
 * that call has none. One entry is open at a time, and add_directory(), begin_file() and finish()
 * drop one that was not ended. Offsets all come from position(), which counts flushed and buffered
 * bytes together, and a failed file write is remembered in broken, which blocks later headers and
 * finish().
 */
#include "archive/zip_writer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "archive/archive_kind.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

// Both the flush threshold and the size deflate_step() stretches the buffer to; it must stay above
// the 64 KiB asked for there.
constexpr size_t kBufferSize = 1 << 20;

void put16(std::vector<std::byte>& v, uint16_t x) {
  v.push_back(std::byte(x & 0xFF));
  v.push_back(std::byte(x >> 8));
}
void put32(std::vector<std::byte>& v, uint32_t x) {
  put16(v, static_cast<uint16_t>(x & 0xFFFF));
  put16(v, static_cast<uint16_t>(x >> 16));
}
void put64(std::vector<std::byte>& v, uint64_t x) {
  put32(v, static_cast<uint32_t>(x & 0xFFFFFFFFu));
  put32(v, static_cast<uint32_t>(x >> 32));
}
void put_bytes(std::vector<std::byte>& v, std::string_view s) {
  const auto* p = reinterpret_cast<const std::byte*>(s.data());
  v.insert(v.end(), p, p + s.size());
}
// Overwrites four bytes in place, for patching, where put32 appends.
void set32(std::byte* p, uint32_t x) {
  for (int i = 0; i < 4; ++i) p[i] = std::byte((x >> (8 * i)) & 0xFF);
}

bool has_non_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Bit 11 promises UTF-8: a Linux name in another encoding (Latin-1) goes
// without it, as its raw bytes, so readers do not refuse the archive.
uint16_t name_flags(std::string_view name) { return has_non_ascii(name) && is_valid_utf8(name) ? (1 << 11) : 0; }

struct CentralRecord {
  std::string name;
  uint32_t crc = 0;
  uint64_t compressed = 0, uncompressed = 0, offset = 0;
  uint16_t method = 0, flags = 0;
  bool is_dir = false;
};

}  // namespace

struct ZipWriter::Impl {
  UniqueFd fd;
  uint16_t dos_date = 0, dos_time = 0;
  uint64_t max_entry = 0;
  std::vector<std::byte> buf;  // bytes not yet written, starting at file offset buf_start
  // Has to match the descriptor's own write position, because flush() appends there without giving
  // an offset.
  uint64_t buf_start = 0;
  std::vector<CentralRecord> records;
  // One stream serves all file entries. zlib's internal state points back at this struct, so it
  // must not change address; living in the heap-allocated Impl ensures that when the writer is
  // moved.
  z_stream z{};
  bool z_ready = false;
  bool in_entry = false;
  // Joins records only when end_file() succeeds, so a dropped entry never reaches the directory.
  CentralRecord current;
  std::string broken;  // once a write to the file failed, nothing more is written

  uint64_t position() const { return buf_start + buf.size(); }

  std::expected<void, std::string> fail_io(int err) {
    broken = zip_io_error(system_error_text(err));
    return std::unexpected(broken);
  }

  std::expected<void, std::string> flush() {
    if (buf.empty()) return {};
    if (int err = write_all(fd.get(), buf)) return fail_io(err);
    // Moves on only after a successful write; position() is the same before and after a flush, so
    // offsets taken earlier stay right.
    buf_start += buf.size();
    buf.clear();
    return {};
  }

  // Room for n more bytes at the end of buf.
  std::expected<void, std::string> make_room(size_t n) {
    // Flushing empties the whole buffer, not just n bytes: 1,000,000 held plus 65,536 wanted
    // exceeds 1,048,576, so all 1,000,000 go out.
    if (buf.size() + n > kBufferSize) return flush();
    return {};
  }

  // Cuts the file back to `offset`, the start of the entry being taken back.
  void cut_to(uint64_t offset) {
    if (!broken.empty()) return;
    // The entry's start is still in memory, so dropping the tail is enough: with buf_start 1000
    // and offset 1200, 200 bytes stay.
    if (offset >= buf_start) {
      buf.resize(offset - buf_start);
      return;
    }
    // Part of the entry is on disk, so everything buffered belongs to it. ftruncate does not move
    // the write position; without the lseek the next flush would leave a gap of zeros.
    buf.clear();
    if (::ftruncate(fd.get(), static_cast<off_t>(offset)) != 0 ||
        ::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
      (void)fail_io(errno);
      return;
    }
    buf_start = offset;
  }

  std::expected<void, std::string> local_header(const CentralRecord& r) {
    if (!broken.empty()) return std::unexpected(broken);
    // Without ZIP64 no header may start beyond what 32 bits can point at.
    if (position() > 0xFFFFFFFFull) return std::unexpected(zip_io_error(kZipLargeFile));
    std::vector<std::byte> h;
    h.reserve(30 + r.name.size());
    put32(h, 0x04034b50);
    put16(h, 20);
    put16(h, r.flags);
    put16(h, r.method);
    put16(h, dos_time);
    put16(h, dos_date);
    put32(h, 0);  // crc and sizes: patched when the entry ends
    put32(h, 0);
    put32(h, 0);
    put16(h, static_cast<uint16_t>(r.name.size()));
    put16(h, 0);
    put_bytes(h, r.name);
    if (auto ok = make_room(h.size()); !ok) return ok;
    buf.insert(buf.end(), h.begin(), h.end());
    return {};
  }

  // The checksum and both sizes lie side by side from byte 14 of the local header. A header enters
  // the buffer in one piece and a flush writes the whole buffer, so these fields are either all in
  // memory or all in the file.
  std::expected<void, std::string> patch_header(const CentralRecord& r) {
    std::byte fields[12];
    set32(fields, r.crc);
    set32(fields + 4, static_cast<uint32_t>(r.compressed));
    set32(fields + 8, static_cast<uint32_t>(r.uncompressed));
    const uint64_t at = r.offset + 14;
    if (at >= buf_start) {
      std::memcpy(buf.data() + (at - buf_start), fields, sizeof fields);
      return {};
    }
    if (int err = write_all_at(fd.get(), at, fields)) return fail_io(err);
    return {};
  }

  std::expected<void, std::string> deflate_step(int flush_mode) {
    for (;;) {
      if (auto ok = make_room(64 * 1024); !ok) return ok;
      const size_t before = buf.size();
      // Offers deflate all the remaining space, then trims to what it filled. Starting at 1000
      // with 500 bytes produced, the size ends at 1500 and compressed grows by 500.
      buf.resize(kBufferSize);
      z.next_out = reinterpret_cast<Bytef*>(buf.data() + before);
      z.avail_out = static_cast<uInt>(kBufferSize - before);
      int r = ::deflate(&z, flush_mode);
      buf.resize(kBufferSize - z.avail_out);
      current.compressed += buf.size() - before;
      if (r == Z_STREAM_ERROR) return std::unexpected(zip_io_error("deflate failed"));
      // Finishing takes repeated calls until zlib reports the stream's end; otherwise consuming
      // the input is enough, and output zlib still holds comes with a later call. Z_BUF_ERROR, as
      // an empty write can give, is not treated as a failure.
      if (flush_mode == Z_FINISH ? r == Z_STREAM_END : z.avail_in == 0) return {};
    }
  }
};

ZipWriter::ZipWriter(UniqueFd fd, int64_t unix_time, uint64_t max_entry_size) : impl_(std::make_unique<Impl>()) {
  impl_->fd = std::move(fd);
  impl_->max_entry = max_entry_size;
  unix_to_dos_time(unix_time, impl_->dos_date, impl_->dos_time);
  impl_->buf.reserve(kBufferSize);
}

ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() {
  // impl_ is null in a moved-from writer, and the stream needs freeing only once begin_file() has
  // set it up.
  if (impl_ && impl_->z_ready) ::deflateEnd(&impl_->z);
}

int ZipWriter::fd() const { return impl_->fd.get(); }
uint64_t ZipWriter::entry_count() const { return impl_->records.size(); }
// Only fail_io() sets broken, so an oversized entry does not count as a failed write.
bool ZipWriter::write_failed() const { return !impl_->broken.empty(); }

// A folder has no data, so the zeros in its header are already final and need no patch. The name
// is stored as given; no trailing '/' is added.
std::expected<void, std::string> ZipWriter::add_directory(std::string_view name) {
  Impl& s = *impl_;
  if (s.in_entry) abort_file();
  CentralRecord r;
  r.name = std::string(name);
  r.offset = s.position();
  r.is_dir = true;
  r.flags = name_flags(name);
  if (auto ok = s.local_header(r); !ok) return ok;
  s.records.push_back(std::move(r));
  return {};
}

std::expected<void, std::string> ZipWriter::begin_file(std::string_view name) {
  Impl& s = *impl_;
  if (s.in_entry) abort_file();
  if (!s.z_ready) {
    // Negative window bits give raw deflate without zlib's header and trailer, as ZIP requires; 15
    // means a 32 KiB window.
    if (::deflateInit2(&s.z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      return std::unexpected(zip_io_error(system_error_text(ENOMEM)));
    s.z_ready = true;
  } else {
    ::deflateReset(&s.z);
  }
  s.current = {};
  s.current.name = std::string(name);
  // Taken before the header is added, so it serves both as the directory's offset and as the point
  // abort_file() cuts back to.
  s.current.offset = s.position();
  s.current.method = 8;
  s.current.flags = name_flags(name);
  s.current.crc = static_cast<uint32_t>(::crc32(0, nullptr, 0));
  if (auto ok = s.local_header(s.current); !ok) return ok;
  s.in_entry = true;
  return {};
}

std::expected<void, std::string> ZipWriter::write(std::span<const std::byte> data) {
  Impl& s = *impl_;
  if (!s.in_entry) return std::unexpected(zip_io_error("no entry started"));
  // Checked before compressing: with a limit of 100 and 60 bytes written, 41 more drop the whole
  // entry.
  if (s.current.uncompressed + data.size() > s.max_entry) {
    abort_file();
    return std::unexpected(zip_io_error(kZipLargeFile));
  }
  s.current.crc = static_cast<uint32_t>(
      ::crc32(s.current.crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  s.current.uncompressed += data.size();
  s.z.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(data.data()));
  s.z.avail_in = static_cast<uInt>(data.size());
  auto ok = s.deflate_step(Z_NO_FLUSH);
  // Checked apart from the input limit because deflate makes incompressible data slightly larger.
  if (!ok || s.current.compressed > 0xFFFFFFFFull) {
    abort_file();
    return ok ? std::unexpected(zip_io_error(kZipLargeFile)) : ok;
  }
  return {};
}

std::expected<void, std::string> ZipWriter::end_file() {
  Impl& s = *impl_;
  if (!s.in_entry) return std::unexpected(zip_io_error("no entry started"));
  s.z.next_in = nullptr;
  s.z.avail_in = 0;
  auto ok = s.deflate_step(Z_FINISH);
  // Finishing emits held-back output, which can cross the limit after the last write() passed.
  if (ok && s.current.compressed > 0xFFFFFFFFull) ok = std::unexpected(zip_io_error(kZipLargeFile));
  if (ok) ok = s.patch_header(s.current);
  if (!ok) {
    abort_file();
    return ok;
  }
  s.in_entry = false;
  s.records.push_back(std::move(s.current));
  return {};
}

// Does nothing when no entry is open. The deflate stream may be left mid-way; begin_file() resets
// it.
void ZipWriter::abort_file() {
  Impl& s = *impl_;
  if (!s.in_entry) return;
  s.in_entry = false;
  s.cut_to(s.current.offset);
}

std::expected<void, std::string> ZipWriter::finish() {
  Impl& s = *impl_;
  if (s.in_entry) abort_file();
  if (!s.broken.empty()) return std::unexpected(s.broken);
  const uint64_t cd_start = s.position();
  std::vector<std::byte> h;
  for (const CentralRecord& r : s.records) {
    h.clear();
    put32(h, 0x02014b50);
    put16(h, (3 << 8) | 20);  // made by Unix, format 2.0: the attributes below are Unix modes
    put16(h, 20);
    put16(h, r.flags);
    put16(h, r.method);
    put16(h, s.dos_time);
    put16(h, s.dos_date);
    put32(h, r.crc);
    put32(h, static_cast<uint32_t>(r.compressed));
    put32(h, static_cast<uint32_t>(r.uncompressed));
    put16(h, static_cast<uint16_t>(r.name.size()));
    put16(h, 0);
    put16(h, 0);
    put16(h, 0);
    put16(h, 0);
    // The Unix mode fills the upper 16 bits, so a file gets 0x81A40000; 0x10 is the DOS directory
    // bit.
    put32(h, r.is_dir ? (040755u << 16) | 0x10 : (0100644u << 16));
    // Fits in 32 bits, since local_header() refuses to start an entry beyond that.
    put32(h, static_cast<uint32_t>(r.offset));
    put_bytes(h, r.name);
    if (auto ok = s.make_room(h.size()); !ok) return ok;
    s.buf.insert(s.buf.end(), h.begin(), h.end());
  }
  const uint64_t cd_size = s.position() - cd_start;
  const uint64_t count = s.records.size();
  h.clear();
  // More entries than 16 bits count, or a directory past 4 GiB: the archive
  // needs the ZIP64 end records (the entries themselves stay plain).
  const bool zip64_end = count > 0xFFFF || cd_start > 0xFFFFFFFFull || cd_size > 0xFFFFFFFFull;
  if (zip64_end) {
    // The ZIP64 record is the first thing put into h, so it will start here; the locator after it
    // stores this offset.
    const uint64_t z64_pos = s.position();
    put32(h, 0x06064b50);
    // The record's size without its first 12 bytes, the signature and this field: 56 - 12 = 44.
    put64(h, 44);
    put16(h, (3 << 8) | 45);
    put16(h, 45);
    put32(h, 0);
    put32(h, 0);
    put64(h, count);
    put64(h, count);
    put64(h, cd_size);
    put64(h, cd_start);
    put32(h, 0x07064b50);
    put32(h, 0);
    put64(h, z64_pos);
    put32(h, 1);
  }
  put32(h, 0x06054b50);
  put16(h, 0);
  put16(h, 0);
  // Values too large are capped at the marker that sends readers to the ZIP64 record: 70,000
  // entries are stored as 65,535 here and in full there.
  put16(h, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  put16(h, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  put32(h, static_cast<uint32_t>(std::min<uint64_t>(cd_size, 0xFFFFFFFFull)));
  put32(h, static_cast<uint32_t>(std::min<uint64_t>(cd_start, 0xFFFFFFFFull)));
  put16(h, 0);
  if (auto ok = s.make_room(h.size()); !ok) return ok;
  s.buf.insert(s.buf.end(), h.begin(), h.end());
  return s.flush();
}

}  // namespace quillmoor

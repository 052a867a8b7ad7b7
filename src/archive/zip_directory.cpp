/*
 * Reads a ZIP archive's central directory into a list of entries with decoded names and sizes. The
 * end record is searched for backwards from the end of the file and, when a ZIP64 locator precedes
 * it, its values are replaced by the ZIP64 record's. The directory is then loaded whole and parsed
 * header by header, and any malformed header fails the whole read. Local headers are not read
 * here; entry offsets are turned into positions in this file, which zip_entry_open_error relies
 * on.
 */
#include "archive/zip_directory.h"
#include "text/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include "archive/archive_kind.h"

namespace quillmoor {

namespace {

// Written as le32 returns them: 0x06054b50 is stored as the bytes 50 4B 05 06.
constexpr uint32_t kEocdSig = 0x06054b50, kZip64EocdSig = 0x06064b50, kZip64LocatorSig = 0x07064b50,
                   kCentralSig = 0x02014b50, kLocalSig = 0x04034b50;

// Built byte by byte, so neither alignment nor the host's byte order matters: 34 12 gives 0x1234.
// The caller must have checked that the bytes exist.
uint16_t le16(const std::byte* p) {
  return static_cast<uint16_t>(std::to_integer<unsigned>(p[0]) | std::to_integer<unsigned>(p[1]) << 8);
}
uint32_t le32(const std::byte* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint64_t le64(const std::byte* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// Indexed by the byte minus 0x80, so 0x81 gives U+00FC; lower bytes are plain ASCII and never
// reach the table.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};


// Valid UTF-8 is kept; anything else has its bad bytes replaced by U+FFFD.

std::string lossy_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    // The longest valid piece is taken first, which may hold several characters. When not even one
    // byte is valid, that byte alone is replaced, so "a", FF, "b" becomes "a", U+FFFD, "b" and
    // decoding picks up again right after it.
    for (size_t l = 4; l >= 1; --l)
      if (i + l <= s.size() && is_valid_utf8(s.substr(i, l))) {
        len = l;
        break;
      }
    if (len) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string cp437_to_utf8(std::string_view s) {
  std::string out;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) out += static_cast<char>(c);
    else append_utf8(out, kCp437High[c - 0x80]);
  }
  return out;
}

// Name as the writer meant it: the UTF-8 flag, then the Info-ZIP Unicode path
// field when it matches the raw name, then raw UTF-8 (what Linux tools store
// without the flag), then, from a Unix system, the raw bytes (a Latin-1 name
// there is a file name, as unzip takes it), else CP437.
std::string decode_name(std::string_view raw, uint16_t flags, const std::byte* extra, size_t extra_len,
                        uint16_t made_by) {
  // With the flag set no other source is consulted, even if the bytes turn out not to be valid
  // UTF-8.
  if (flags & (1 << 11)) return lossy_utf8(raw);
  for (size_t p = 0; p + 4 <= extra_len;) {
    uint16_t id = le16(extra + p), len = le16(extra + p + 2);
    // A field that claims more bytes than remain ends the walk; the name is then decided by the
    // fallbacks below.
    if (p + 4 + len > extra_len) break;
    // The payload is one version byte, a four-byte CRC of the raw name and then the UTF-8 name.
    // Hence the name starts nine bytes after the field does and is len - 5 long.
    if (id == 0x7075 && len >= 5 && std::to_integer<unsigned>(extra[p + 4]) == 1) {
      uint32_t crc = le32(extra + p + 5);
      uint32_t raw_crc = static_cast<uint32_t>(
          ::crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())));
      std::string_view uname(reinterpret_cast<const char*>(extra + p + 9), len - 5);
      // A CRC that differs means the raw name was changed without updating this field, so the
      // field is stale and passed over.
      if (crc == raw_crc && is_valid_utf8(uname)) return std::string(uname);
    }
    p += 4 + len;
  }
  if (is_valid_utf8(raw)) return std::string(raw);
  constexpr unsigned kUnixHost = 3;
  // The high byte of made_by is the host system. This return hands out bytes already known not to
  // be UTF-8, so callers cannot assume that a decoded name is valid UTF-8.
  if ((made_by >> 8) == kUnixHost) return std::string(raw);
  return cp437_to_utf8(raw);
}

std::string io_failure(int64_t neg) { return zip_io_error(system_error_text(static_cast<int>(-neg))); }

}  // namespace

bool zip_method_supported(uint16_t method) {
  switch (method) {
    case 0: case 8: case 12: case 14: case 93: case 95: case 98: return true;
    default: return false;
  }
}

// An empty string means that no obstacle was found. Encryption is tested before the method, so an
// encrypted entry with an unsupported method reports the password.
std::string zip_entry_open_error(const ZipCentralEntry& entry, const ZipDirectory& dir) {
  if (entry.encrypted()) return zip_unsupported(kZipPasswordRequired);
  if (!zip_method_supported(entry.method)) return zip_method_not_supported(entry.method);
  if (entry.local_header_offset + 30 > dir.directory_offset) return zip_invalid_archive("Invalid local file header");
  return {};
}

std::expected<ZipDirectory, std::string> read_zip_directory(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(zip_io_error(system_error_text(errno)));
  const uint64_t file_size = static_cast<uint64_t>(st.st_size);
  // 22 bytes is the end record without a comment, and also the whole of an empty archive. The
  // check keeps the search's starting index below from going negative.
  if (file_size < 22) return std::unexpected(zip_invalid_archive("Could not find central directory end"));

  // The end record sits in the last 22 + 65535 bytes (its comment may follow it).
  const uint64_t tail_len = std::min<uint64_t>(file_size, 22 + 65535 + 20);
  std::vector<std::byte> tail(tail_len);
  int64_t got = read_at(fd, file_size - tail_len, tail);
  if (got < 0) return std::unexpected(io_failure(got));
  if (static_cast<uint64_t>(got) != tail_len) return std::unexpected(zip_io_error("unexpected end of file"));
  int64_t eocd = -1;
  // Going backwards finds the last record first. The signature may also occur by chance, so a hit
  // counts only if its comment fits in the file. In a 132-byte file with a 10-byte comment the
  // search starts at 110 and stops at 100, where 100 + 22 + 10 is 132.
  for (int64_t i = static_cast<int64_t>(tail_len) - 22; i >= 0; --i) {
    if (le32(&tail[i]) != kEocdSig) continue;
    uint16_t comment_len = le16(&tail[i + 20]);
    if (static_cast<uint64_t>(i) + 22 + comment_len <= tail_len) {
      eocd = i;
      break;
    }
  }
  if (eocd < 0) return std::unexpected(zip_invalid_archive("Could not find central directory end"));
  const uint64_t eocd_pos = file_size - tail_len + static_cast<uint64_t>(eocd);
  const std::byte* e = &tail[eocd];
  uint64_t count = le16(e + 10), cd_size = le32(e + 12), cd_offset = le32(e + 16);
  uint64_t cd_end = eocd_pos;  // where the central directory must end

  // ZIP64 end record, found through its locator just before the end record.
  if (eocd_pos >= 20) {
    std::byte loc[20];
    // The locator has a fixed size and directly precedes the end record. Without its signature the
    // archive is taken as plain ZIP and the values above stand.
    if (read_at(fd, eocd_pos - 20, loc) == 20 && le32(loc) == kZip64LocatorSig) {
      uint64_t z64_pos = le64(loc + 8);
      std::byte rec[56];
      // Once a locator is present, a bad record is an error; there is no falling back to the
      // 16-bit and 32-bit values.
      if (z64_pos + 56 > eocd_pos - 20 || read_at(fd, z64_pos, rec) != 56 || le32(rec) != kZip64EocdSig)
        return std::unexpected(zip_invalid_archive("Invalid zip64 end of central directory record"));
      count = le64(rec + 32);
      cd_size = le64(rec + 40);
      cd_offset = le64(rec + 48);
      cd_end = z64_pos;
    }
  }
  // Keeps the subtraction below from wrapping, and bounds the buffer for the directory by the
  // file's own size.
  if (cd_size > cd_end) return std::unexpected(zip_invalid_archive("Invalid central directory size or offset"));
  // Data prepended to the archive (self-extractors) shifts every offset.
  const uint64_t cd_start = cd_end - cd_size;
  if (cd_offset > cd_start) return std::unexpected(zip_invalid_archive("Invalid central directory size or offset"));
  // With the directory ending at 1100 and 100 bytes long, it starts at 1000. A recorded offset of
  // 900 then means 100 bytes were prepended, and a local header recorded at 0 lies at 100.
  const uint64_t shift = cd_start - cd_offset;

  std::vector<std::byte> cd(cd_size);
  got = read_at(fd, cd_start, cd);
  if (got < 0) return std::unexpected(io_failure(got));
  if (static_cast<uint64_t>(got) != cd_size) return std::unexpected(zip_io_error("unexpected end of file"));

  ZipDirectory dir;
  dir.file_size = file_size;
  dir.directory_offset = cd_start;
  // A declared count is never trusted for an allocation: each header takes 46 bytes at least.
  dir.entries.reserve(std::min<uint64_t>(count, cd_size / 46));
  size_t p = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // A count larger than the headers present fails here, at the first position without a complete
    // header.
    if (p + 46 > cd.size() || le32(&cd[p]) != kCentralSig)
      return std::unexpected(zip_invalid_archive("Invalid Central Directory header"));
    const std::byte* h = &cd[p];
    ZipCentralEntry en;
    en.made_by = le16(h + 4);
    en.flags = le16(h + 8);
    en.method = le16(h + 10);
    en.dos_time = le16(h + 12);
    en.dos_date = le16(h + 14);
    en.crc32 = le32(h + 16);
    en.compressed_size = le32(h + 20);
    en.uncompressed_size = le32(h + 24);
    uint16_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
    en.external_attributes = le32(h + 38);
    en.local_header_offset = le32(h + 42);
    // Checked before the name and extra pointers are used, so both stay inside the buffer. The
    // comment is only measured, to find the next header.
    if (p + 46 + name_len + extra_len + comment_len > cd.size())
      return std::unexpected(zip_invalid_archive("Invalid Central Directory header"));
    std::string_view raw(reinterpret_cast<const char*>(h + 46), name_len);
    const std::byte* extra = h + 46 + name_len;
    // ZIP64 field: only the values whose 32-bit field is saturated are present, in this order.
    for (size_t q = 0; q + 4 <= extra_len;) {
      uint16_t id = le16(extra + q), len = le16(extra + q + 2);
      if (q + 4 + len > extra_len) break;
      if (id == 0x0001) {
        size_t r = q + 4, end = q + 4 + len;
        auto take = [&](uint64_t& field) {
          // A value that is not saturated is kept and consumes nothing. If only the compressed
          // size is 0xFFFFFFFF, the first eight bytes of the field belong to it. A saturated value
          // with no bytes left for it fails the read.
          if (field != 0xFFFFFFFFu) return true;
          if (r + 8 > end) return false;
          field = le64(extra + r);
          r += 8;
          return true;
        };
        if (!take(en.uncompressed_size) || !take(en.compressed_size) || !take(en.local_header_offset))
          return std::unexpected(zip_invalid_archive("Invalid zip64 extra field"));
      }
      q += 4 + len;
    }
    en.name = decode_name(raw, en.flags, extra, extra_len, en.made_by);
    // Added only after the ZIP64 step, which recognises a saturated offset by its exact value;
    // shifting earlier would hide it.
    en.local_header_offset += shift;
    dir.entries.push_back(std::move(en));
    p += 46 + name_len + extra_len + comment_len;
  }
  return dir;
}

std::expected<ZipArchive, std::string> open_zip_archive(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  // The descriptor gets its owner before parsing starts, so the error return below closes it.
  // read_zip_directory only borrows it.
  ZipArchive za{UniqueFd(fd), {}};
  auto dir = read_zip_directory(fd);
  if (!dir) return std::unexpected(dir.error());
  za.directory = std::move(*dir);
  return za;
}

}  // namespace quillmoor

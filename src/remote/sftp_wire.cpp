/*
 * Builds request packets field by field, high byte first, and takes reply bodies apart again.
 * Packet appends behind a four-byte gap that finish() fills with the length, so finish() comes
 * after the last field. Reader eats its view from the front, and a read that finds too few bytes
 * gives nothing, which attrs() and parse_status() pass on as their own failure.
 */
#include "remote/sftp_wire.h"

#include <array>

namespace quillmoor::sftp {

std::string status_name(uint32_t code) {
  static constexpr std::array<const char*, 9> kNames{"Ok",      "Eof",         "No such file",    "Permission denied",
                                                     "Failure", "Bad message", "No connection",   "Connection lost",
                                                     "Operation unsupported"};
  if (code < kNames.size()) return kNames[code];
  return "Status " + std::to_string(code);
}

Packet::Packet(Type type, uint32_t id) : Packet(type) { u32(id); }

Packet::Packet(Type type) {
  bytes_.assign(4, '\0');
  bytes_ += static_cast<char>(type);
}

Packet& Packet::u32(uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) bytes_ += static_cast<char>((v >> s) & 0xff);
  return *this;
}

Packet& Packet::u64(uint64_t v) {
  u32(static_cast<uint32_t>(v >> 32));
  return u32(static_cast<uint32_t>(v));
}

Packet& Packet::str(std::string_view s) {
  u32(static_cast<uint32_t>(s.size()));
  bytes_.append(s);
  return *this;
}

const std::string& Packet::finish() {
  // The length leaves out its own four bytes: INIT with one u32 is 9 bytes here and says 5.
  const uint32_t len = static_cast<uint32_t>(bytes_.size() - 4);
  for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<char>((len >> (24 - 8 * i)) & 0xff);
  return bytes_;
}

std::optional<uint32_t> Reader::u32() {
  if (rest_.size() < 4) return std::nullopt;
  uint32_t v = 0;
  // Without the unsigned cast, a byte of 0x80 or more could sign-extend over the bytes already
  // shifted in.
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(rest_[i]);
  rest_.remove_prefix(4);
  return v;
}

std::optional<uint64_t> Reader::u64() {
  auto hi = u32();
  if (!hi) return std::nullopt;
  auto lo = u32();
  if (!lo) return std::nullopt;
  return (uint64_t(*hi) << 32) | *lo;
}

std::optional<std::string_view> Reader::str() {
  auto len = u32();
  if (!len || *len > rest_.size()) return std::nullopt;
  // The result is a view into the body, valid only while the body lives.
  std::string_view s = rest_.substr(0, *len);
  rest_.remove_prefix(*len);
  return s;
}

std::optional<Attributes> Reader::attrs() {
  auto flags = u32();
  if (!flags) return std::nullopt;
  Attributes a;
  if (*flags & 0x1) {
    a.size = u64();
    if (!a.size) return std::nullopt;
  }
  if (*flags & 0x2) {
    // Owner and group are not kept but must be stepped over, or the next field would be read from
    // their bytes.
    if (!u32() || !u32()) return std::nullopt;
  }
  if (*flags & 0x4) {
    a.permissions = u32();
    if (!a.permissions) return std::nullopt;
  }
  if (*flags & 0x8) {
    if (!u32()) return std::nullopt;
    a.mtime = u32();
    if (!a.mtime) return std::nullopt;
  }
  if (*flags & 0x80000000u) {
    auto count = u32();
    if (!count) return std::nullopt;
    // The count is the server's, but the first pair that does not fit ends the loop.
    for (uint32_t i = 0; i < *count; ++i)
      if (!str() || !str()) return std::nullopt;
  }
  return a;
}

RemoteEntry remote_entry_of(const NameEntry& e) {
  RemoteEntry r;
  r.name = e.name;
  r.size = e.attrs.size.value_or(0);
  if (e.attrs.mtime) r.modified = file_time_from_unix(static_cast<int64_t>(*e.attrs.mtime), 0);
  // Permissions 0x41ED masked with 0xF000 give 0x4000, a folder.
  r.is_dir = e.attrs.permissions && (*e.attrs.permissions & kTypeMask) == kTypeDir;
  r.is_link = e.is_link || is_link_type(e.attrs);
  return r;
}

std::optional<Status> parse_status(std::string_view body) {
  Reader r(body);
  auto code = r.u32();
  if (!code) return std::nullopt;
  Status s{*code, {}};
  // Version 3 servers may leave out the message and language.
  if (!r.at_end()) {
    auto message = r.str();
    // An absent message leaves the text empty; one cut short fails the whole status.
    if (!message) return std::nullopt;
    s.message = std::string(*message);
  }
  return s;
}

}  // namespace quillmoor::sftp

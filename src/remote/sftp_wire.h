// SFTP version 3 packets: building requests, reading replies with every
// length checked against what is left (a reply is the server's word).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/remote_model.h"

namespace quillmoor::sftp {

enum Type : uint8_t {
  kInit = 1,
  kVersion = 2,
  kOpen = 3,
  kClose = 4,
  kRead = 5,
  kWrite = 6,
  kLstat = 7,
  kOpendir = 11,
  kReaddir = 12,
  kRemove = 13,
  kMkdir = 14,
  kRmdir = 15,
  kStat = 17,
  kRename = 18,
  kStatus = 101,
  kHandle = 102,
  kData = 103,
  kName = 104,
  kAttrs = 105,
  kExtended = 200,
  kExtendedReply = 201,
};

inline constexpr uint32_t kOpenRead = 0x01;
inline constexpr uint32_t kOpenWrite = 0x02;
inline constexpr uint32_t kOpenCreate = 0x08;
inline constexpr uint32_t kOpenTruncate = 0x10;
inline constexpr uint32_t kOpenExclusive = 0x20;

inline constexpr uint32_t kStatusOk = 0;
inline constexpr uint32_t kStatusEof = 1;
inline constexpr uint32_t kStatusNoSuchFile = 2;

// "Ok", "Eof", "No such file", ... ; other codes by number.
std::string status_name(uint32_t code);

// A request: the length is filled in by finish().
class Packet {
 public:
  Packet(Type type, uint32_t id);
  explicit Packet(Type type);  // INIT carries no id
  Packet& u32(uint32_t v);
  Packet& u64(uint64_t v);
  Packet& str(std::string_view s);
  Packet& empty_attrs() { return u32(0); }
  const std::string& finish();

 private:
  std::string bytes_;
};

struct Attributes {
  std::optional<uint64_t> size;
  std::optional<uint32_t> permissions;
  std::optional<uint32_t> mtime;
};

struct NameEntry {
  std::string name;
  Attributes attrs;
  bool is_link = false;  // attrs are those of what the link points to, when it could be read
};

inline constexpr uint32_t kTypeMask = 0xF000;
inline constexpr uint32_t kTypeDir = 0x4000;
inline constexpr uint32_t kTypeLink = 0xA000;
inline bool is_link_type(const Attributes& a) { return a.permissions && (*a.permissions & kTypeMask) == kTypeLink; }

// Reads a reply's body after its type byte.
class Reader {
 public:
  explicit Reader(std::string_view body) : rest_(body) {}
  std::optional<uint32_t> u32();
  std::optional<uint64_t> u64();
  std::optional<std::string_view> str();
  std::optional<Attributes> attrs();
  bool at_end() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// One reply: its type, its id (0 for VERSION) and what follows.
struct Reply {
  uint8_t type = 0;
  uint32_t id = 0;
  std::string body;
};

// Size 0 without the size attribute, no time without the time attribute
// (read as unsigned seconds), a folder only when the permissions say so.
RemoteEntry remote_entry_of(const NameEntry& entry);

struct Status {
  uint32_t code = 0;
  std::string message;
};
std::optional<Status> parse_status(std::string_view body);

}  // namespace quillmoor::sftp

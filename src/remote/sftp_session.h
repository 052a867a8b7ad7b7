// An SFTP session on one libssh channel: requests go out with their ids,
// replies are matched back by id, each wait is bounded, and a reply nobody
// awaits any more (an abandoned read-ahead) is dropped on arrival.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <libssh/libssh.h>

#include "remote/sftp_wire.h"
#include "remote/ssh_watchdog.h"

namespace quillmoor::sftp {

struct Limits {
  std::optional<uint64_t> packet_length, read_length, write_length, open_handles;
};

struct Extensions {
  bool hardlink = false, fsync = false, statvfs = false, expand_path = false, posix_rename = false;
  std::optional<Limits> limits;
};

// Texts of failures that are not a status reply.
inline constexpr const char* kTimeoutText = "Timeout";
inline constexpr const char* kUnexpectedText = "Unexpected packet";
inline constexpr const char* kSessionClosedText = "session closed";
inline constexpr const char* kSenderDroppedText = "sender dropped";
inline constexpr const char* kPacketLimitText = "Limit exceeded: packet exceeds server limit";
inline constexpr const char* kSubsystemRefusedText = "The server refused the SFTP subsystem";
inline constexpr const char* kChannelSendText = "Channel send error";

class Session {
 public:
  // The largest reply accepted: a server cannot make us allocate more.
  static constexpr uint32_t kMaxReply = 1u << 20;
  static constexpr uint32_t kMaxPacket = 262'144;
  static constexpr size_t kMaxInFlight = 16;

  Session(ssh_session ssh, ssh_channel channel, SshWatchdog& watchdog, std::chrono::milliseconds reply_timeout);

  // Hands the "sftp" subsystem request to the connection without waiting
  // for its reply: start() sends INIT at once and notices a refusal.
  std::expected<void, std::string> request_subsystem();
  // INIT, VERSION, and the limits request when announced.
  std::expected<void, std::string> start();
  const Extensions& extensions() const { return extensions_; }
  uint32_t max_packet() const { return max_packet_; }

  uint32_t next_id() { return next_id_++; }
  // Sends a finished packet whose id is `id`; the reply will be awaited.
  std::expected<void, std::string> send(uint32_t id, Packet& packet);
  // Sends a request whose reply nobody waits for (CLOSE after a transfer).
  void send_unawaited(uint32_t id, Packet& packet);
  std::expected<Reply, std::string> wait(uint32_t id);
  void abandon(uint32_t id);

  // One request and its reply.
  std::expected<Reply, std::string> call(Packet& packet, uint32_t id);
  // A request that must end in STATUS Ok.
  std::expected<void, std::string> call_status(Packet& packet, uint32_t id);

  // "<status name>: <message>"
  static std::string status_text(const Status& status);

  size_t open_handles = 0;

 private:
  std::expected<void, std::string> write_bytes(const std::string& bytes);
  std::expected<Reply, std::string> read_packet();
  void append_inbox(const char* data, size_t size);
  std::expected<void, std::string> fill(size_t need);
  std::string io_text(const char* what) const;
  // Looks once, without blocking, whether the subsystem reply has come.
  std::expected<void, std::string> poll_subsystem_reply();
  // While that reply is outstanding: until the window takes `need` bytes.
  std::expected<void, std::string> wait_for_room(size_t need);

  ssh_session ssh_;
  ssh_channel channel_;
  SshWatchdog& watchdog_;
  std::chrono::milliseconds reply_timeout_;
  uint32_t next_id_ = 1;
  uint32_t max_packet_ = kMaxPacket;
  Extensions extensions_;
  // Received bytes: [inbox_pos_, inbox_len_) not yet taken; inbox_ is at
  // least inbox_len_ long, the rest room for the next read.
  std::string inbox_;
  size_t inbox_len_ = 0;
  uint64_t received_since_raise_ = 0;
  size_t inbox_pos_ = 0;
  std::unordered_set<uint32_t> awaited_;
  std::unordered_map<uint32_t, Reply> arrived_;
  bool closed_ = false;
  bool subsystem_reply_pending_ = false;
};

}  // namespace quillmoor::sftp

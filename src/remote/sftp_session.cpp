#include "remote/sftp_session.h"

#include <algorithm>
#include <cstring>

namespace quillmoor::sftp {

namespace {

constexpr std::chrono::milliseconds kSubsystemPollSlice{20};
// libssh lets the server send 1,280,000 bytes ahead and tops the window up
// only once half of it is used; sixteen read-ahead requests ask for 4 MiB.
// A read that asks for more than the window and the buffered data hold
// raises the window to that size: one such read per MiB received keeps the
// server sending without a window adjustment for every packet.
constexpr uint32_t kReadSize = 256u << 10;
constexpr uint32_t kWindowSize = 4u << 20;
constexpr uint64_t kWindowStep = 1u << 20;

// The subsystem request in libssh's non-blocking mode: the first call sends
// it and returns SSH_AGAIN while the answer is outstanding; later calls send
// nothing, only process what has arrived and give the request's state.
int subsystem_request_state(ssh_session ssh, ssh_channel channel) {
  ssh_set_blocking(ssh, 0);
  const int rc = ssh_channel_request_subsystem(channel, "sftp");
  ssh_set_blocking(ssh, 1);
  return rc;
}

}  // namespace

Session::Session(ssh_session ssh, ssh_channel channel, SshWatchdog& watchdog,
                 std::chrono::milliseconds reply_timeout)
    : ssh_(ssh), channel_(channel), watchdog_(watchdog), reply_timeout_(reply_timeout) {}

std::string Session::status_text(const Status& status) { return status_name(status.code) + ": " + status.message; }

std::string Session::io_text(const char* what) const {
  if (watchdog_.fired()) return kTimeoutText;
  const char* detail = ssh_get_error(ssh_);
  return std::string("I/O: ") + (detail && *detail ? detail : what);
}

std::expected<void, std::string> Session::wait_for_room(size_t need) {
  const auto deadline = std::chrono::steady_clock::now() + reply_timeout_;
  char buf[65536];
  while (subsystem_reply_pending_ && ssh_channel_window_size(channel_) < need) {
    if (auto answered = poll_subsystem_reply(); !answered) return answered;
    if (!subsystem_reply_pending_) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(std::string(kTimeoutText));
    // Waiting reads: what the server sends meanwhile is kept for later.
    int n = ssh_channel_read_timeout(channel_, buf, sizeof buf, 0,
                                     static_cast<int>(std::min(left, kSubsystemPollSlice).count()));
    if (n == SSH_ERROR || n < 0) {
      closed_ = true;
      return std::unexpected(io_text("write failed"));
    }
    append_inbox(buf, static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, std::string> Session::write_bytes(const std::string& bytes) {
  if (closed_) return std::unexpected(std::string(kSessionClosedText));
  // sshd keeps the window shut until the subsystem runs, and a refused one
  // never opens it: a blocking write would miss the refusal.
  if (auto room = wait_for_room(bytes.size()); !room) return room;
  // A server that never opens its window would hold this call for ever.
  WatchdogScope bound(watchdog_, reply_timeout_);
  size_t done = 0;
  while (done < bytes.size()) {
    int n = ssh_channel_write(channel_, bytes.data() + done, static_cast<uint32_t>(bytes.size() - done));
    if (n == SSH_ERROR || n < 0) {
      closed_ = true;
      return std::unexpected(io_text("write failed"));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

std::expected<void, std::string> Session::request_subsystem() {
  const int rc = subsystem_request_state(ssh_, channel_);
  if (rc == SSH_AGAIN) {
    subsystem_reply_pending_ = true;
    return {};
  }
  if (rc == SSH_OK) return {};
  closed_ = true;
  if (ssh_get_error_code(ssh_) == SSH_REQUEST_DENIED) return std::unexpected(std::string(kSubsystemRefusedText));
  return std::unexpected(std::string(kChannelSendText));
}

std::expected<void, std::string> Session::poll_subsystem_reply() {
  const int rc = subsystem_request_state(ssh_, channel_);
  if (rc == SSH_AGAIN) return {};
  subsystem_reply_pending_ = false;
  if (rc == SSH_OK) return {};
  closed_ = true;
  if (ssh_get_error_code(ssh_) == SSH_REQUEST_DENIED) return std::unexpected(std::string(kSubsystemRefusedText));
  return std::unexpected(io_text("subsystem request failed"));
}

void Session::append_inbox(const char* data, size_t size) {
  if (inbox_.size() < inbox_len_ + size) inbox_.resize(inbox_len_ + size);
  std::memcpy(inbox_.data() + inbox_len_, data, size);
  inbox_len_ += size;
}

std::expected<void, std::string> Session::fill(size_t need) {
  if (inbox_pos_ > 0 && inbox_pos_ >= inbox_len_ / 2) {
    std::memmove(inbox_.data(), inbox_.data() + inbox_pos_, inbox_len_ - inbox_pos_);
    inbox_len_ -= inbox_pos_;
    inbox_pos_ = 0;
  }
  auto deadline = std::chrono::steady_clock::now() + reply_timeout_;
  while (inbox_len_ - inbox_pos_ < need) {
    if (closed_) return std::unexpected(std::string(kSenderDroppedText));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(std::string(kTimeoutText));
    // A refused subsystem sends no data: while its answer is outstanding
    // the read wakes now and then to look at the request's state.
    if (subsystem_reply_pending_) {
      if (auto answered = poll_subsystem_reply(); !answered) return answered;
      if (subsystem_reply_pending_) left = std::min(left, kSubsystemPollSlice);
    }
    const bool raise_window = received_since_raise_ >= kWindowStep || received_since_raise_ == 0;
    if (raise_window) received_since_raise_ = 0;
    // Read in place: the inbox only grows (and zero-fills) past its largest size so far.
    const uint32_t want = raise_window ? kWindowSize : kReadSize;
    if (inbox_.size() < inbox_len_ + want) inbox_.resize(inbox_len_ + want);
    int n = ssh_channel_read_timeout(channel_, inbox_.data() + inbox_len_, want, 0, static_cast<int>(left.count()));
    if (n == SSH_ERROR || n < 0) {
      closed_ = true;
      return std::unexpected(io_text("read failed"));
    }
    if (n == 0) {
      if (ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_)) {
        closed_ = true;
        return std::unexpected(std::string(kSenderDroppedText));
      }
      continue;  // timed out: the loop checks the deadline
    }
    inbox_len_ += static_cast<size_t>(n);
    received_since_raise_ += static_cast<uint64_t>(n);
    // The wait is for silence, not for the whole reply: on a slow link a
    // large block takes longer than the time-out while bytes keep coming.
    deadline = std::chrono::steady_clock::now() + reply_timeout_;
  }
  return {};
}

std::expected<Reply, std::string> Session::read_packet() {
  if (auto got = fill(4); !got) return std::unexpected(got.error());
  Reader head(std::string_view(inbox_.data() + inbox_pos_, 4));
  uint32_t len = *head.u32();
  if (len < 1 || len > kMaxReply) {
    closed_ = true;
    return std::unexpected(std::string("Limit exceeded: reply of ") + std::to_string(len) + " bytes");
  }
  if (auto got = fill(4 + len); !got) return std::unexpected(got.error());
  // The second fill may have moved the inbox.
  std::string_view packet(inbox_.data() + inbox_pos_ + 4, len);
  inbox_pos_ += 4 + len;
  Reply reply;
  reply.type = static_cast<uint8_t>(packet[0]);
  packet.remove_prefix(1);
  if (reply.type != kVersion) {
    Reader r(packet);
    auto id = r.u32();
    if (!id) return std::unexpected(std::string("Bad message: reply without id"));
    reply.id = *id;
    packet.remove_prefix(4);
  }
  reply.body.assign(packet);
  return reply;
}

std::expected<void, std::string> Session::send(uint32_t id, Packet& packet) {
  const std::string& bytes = packet.finish();
  // The server would drop the whole session on a request above its limit.
  if (bytes.size() - 4 > max_packet_) return std::unexpected(std::string(kPacketLimitText));
  auto sent = write_bytes(bytes);
  if (sent) awaited_.insert(id);
  return sent;
}

void Session::send_unawaited(uint32_t id, Packet& packet) {
  const std::string& bytes = packet.finish();
  if (bytes.size() - 4 <= max_packet_ && write_bytes(bytes)) abandon(id);
}

void Session::abandon(uint32_t id) {
  awaited_.erase(id);
  arrived_.erase(id);
}

std::expected<Reply, std::string> Session::wait(uint32_t id) {
  for (;;) {
    if (auto it = arrived_.find(id); it != arrived_.end()) {
      Reply reply = std::move(it->second);
      arrived_.erase(it);
      awaited_.erase(id);
      return reply;
    }
    auto reply = read_packet();
    if (!reply) {
      awaited_.erase(id);
      return reply;
    }
    // Replies to abandoned or unknown ids are dropped; the stash stays as
    // small as the requests in flight.
    if (reply->id == id) {
      awaited_.erase(id);
      return reply;
    }
    if (awaited_.contains(reply->id)) arrived_.emplace(reply->id, std::move(*reply));
  }
}

std::expected<Reply, std::string> Session::call(Packet& packet, uint32_t id) {
  if (auto sent = send(id, packet); !sent) return std::unexpected(sent.error());
  return wait(id);
}

std::expected<void, std::string> Session::call_status(Packet& packet, uint32_t id) {
  auto reply = call(packet, id);
  if (!reply) return std::unexpected(reply.error());
  if (reply->type != kStatus) return std::unexpected(std::string(kUnexpectedText));
  auto status = parse_status(reply->body);
  if (!status) return std::unexpected(std::string("Bad message: malformed status"));
  if (status->code != kStatusOk) return std::unexpected(status_text(*status));
  return {};
}

std::expected<void, std::string> Session::start() {
  Packet init(kInit);
  init.u32(3);
  if (auto sent = write_bytes(init.finish()); !sent) return sent;
  std::expected<Reply, std::string> version;
  for (;;) {
    version = read_packet();
    if (!version) return std::unexpected(version.error());
    if (version->type == kVersion) break;
    return std::unexpected(std::string(kUnexpectedText));
  }
  // A VERSION reply shows the subsystem runs, whatever its answer's delay.
  if (subsystem_reply_pending_) {
    if (auto answered = poll_subsystem_reply(); !answered) return answered;
    subsystem_reply_pending_ = false;
  }
  Reader r(version->body);
  auto v = r.u32();
  if (!v) return std::unexpected(std::string("Bad message: malformed version"));
  if (*v != 3) return std::unexpected("Unsupported SFTP version " + std::to_string(*v));
  bool limits_announced = false;
  while (!r.at_end()) {
    auto name = r.str();
    auto data = r.str();
    if (!name || !data) return std::unexpected(std::string("Bad message: malformed version"));
    if (*name == "hardlink@openssh.com") extensions_.hardlink = *data == "1";
    if (*name == "fsync@openssh.com") extensions_.fsync = *data == "1";
    if (*name == "statvfs@openssh.com") extensions_.statvfs = *data == "2";
    if (*name == "expand-path@openssh.com") extensions_.expand_path = *data == "1";
    if (*name == "posix-rename@openssh.com") extensions_.posix_rename = *data == "1";
    if (*name == "limits@openssh.com") limits_announced = *data == "1";
  }
  if (!limits_announced) return {};
  uint32_t id = next_id();
  Packet ask(kExtended, id);
  ask.str("limits@openssh.com");
  auto reply = call(ask, id);
  if (!reply) return std::unexpected(reply.error());
  if (reply->type == kStatus) {
    auto status = parse_status(reply->body);
    if (status && status->code != kStatusOk) return std::unexpected(status_text(*status));
    return std::unexpected(std::string(kUnexpectedText));
  }
  if (reply->type != kExtendedReply) return std::unexpected(std::string(kUnexpectedText));
  Reader lr(reply->body);
  Limits limits;
  std::optional<uint64_t>* slots[] = {&limits.packet_length, &limits.read_length, &limits.write_length,
                                      &limits.open_handles};
  for (auto* slot : slots) {
    auto value = lr.u64();
    if (!value) return std::unexpected(std::string("Bad message: malformed limits"));
    if (*value != 0) *slot = *value;
  }
  if (limits.packet_length && *limits.packet_length < max_packet_)
    max_packet_ = static_cast<uint32_t>(*limits.packet_length);
  extensions_.limits = limits;
  return {};
}

}  // namespace quillmoor::sftp

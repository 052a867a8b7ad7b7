/*
 * SFTP back-end over one libssh session and one channel. Connecting resolves the host, fixes the
 * algorithms, has the server key decided, logs in by password and starts the SFTP subsystem; the
 * State built on the way is shared by the later calls. A request is a packet with an id, either
 * awaited at once or queued with others in flight, and an id whose answer is no longer wanted is
 * abandoned. Downloads go through a PartialFile, uploads through a temporary server name that is
 * renamed at the end.
 */
#include "remote/sftp_backend.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <netdb.h>
#include <sys/socket.h>

#include <libssh/libssh.h>

#include "config/config.h"
#include "entries/paths.h"
#include "remote/host_key_check.h"
#include "remote/known_hosts.h"
#include "remote/local_file.h"
#include "remote/remote_names.h"
#include "remote/sftp_refusal.h"
#include "remote/sftp_session.h"
#include "remote/ssh_key_text.h"
#include "remote/ssh_watchdog.h"
#include "text/lang.h"

namespace quillmoor {

using Status = std::expected<void, std::string>;

// What one connection owns. The descriptor stays -1 until the connection stands, and the watchdog
// fetches the current value through the lambda, so it can be built first. Members die in reverse
// order, which makes sftp go before the watchdog it was given.
struct SftpBackend::State {
  ssh_session ssh = nullptr;
  ssh_channel channel = nullptr;
  std::atomic<int> fd{-1};
  SshWatchdog watchdog{[this] { return fd.load(); }};
  std::optional<sftp::Session> sftp;
  SftpSettings settings;

  ~State() {
    // Closing the channel still writes; a stuck server must not hold us.
    WatchdogScope bound(watchdog, std::chrono::milliseconds(2000));
    // The channel goes first: ssh_free also frees the channels of its session, which would leave
    // this pointer dangling.
    if (channel) ssh_channel_free(channel);
    if (ssh) ssh_free(ssh);
  }
};

namespace {

using State = SftpBackend::State;
using Millis = std::chrono::milliseconds;

// Upper bound of one read request, and the size of the buffer an upload reads its local file into.
constexpr size_t kBlock = 262'144;
constexpr int kMaxTreeDepth = 256;

// Names and addresses only: "user@host" would change the login, an option
// or a control character would reach libssh's parser.
bool host_text_ok(std::string_view host) {
  if (host.empty() || host.front() == '-') return false;
  // The bytes are taken as unsigned: as signed char, those from 0x80 up would be negative and
  // refused as control characters. A comma is refused because it separates names in a known_hosts
  // line.
  for (unsigned char c : host)
    if (c <= 0x20 || c == 0x7f || c == '@' || c == '/' || c == '\\' || c == ',' || c == '%' || c == '\'' ||
        c == '"')
      return false;
  return true;
}

std::string ssh_error_text(ssh_session s) {
  const char* e = ssh_get_error(s);
  return e && *e ? std::string(e) : std::string("SSH error");
}

// libssh says "Channel opening failure: channel 43 error (1) administratively
// prohibited"; the refusal is named by the server's reason code.
std::string channel_open_failure_text(ssh_session s) {
  const std::string text = ssh_error_text(s);
  static constexpr const char* kReasons[] = {"AdministrativelyProhibited", "ConnectFailed", "UnknownChannelType",
                                             "ResourceShortage"};
  const size_t at = text.find("error (");
  if (!text.starts_with("Channel opening failure") || at == std::string::npos) return text;
  // Skips the 7 characters of "error (" to reach the number. "error (1)" gives 1 and so the first
  // reason, "error (7)" gives "Unknown(7)". A text of another shape was already returned
  // unchanged.
  const unsigned long code = std::strtoul(text.c_str() + at + 7, nullptr, 10);
  const std::string reason =
      code >= 1 && code <= 4 ? kReasons[code - 1] : "Unknown(" + std::to_string(code) + ")";
  return "Failed to open channel (" + reason + ")";
}

// Looks the host up only to word a failure; an empty result means it resolved. The addresses are
// freed again, and libssh is later given the name, not an address.
std::string resolve_failure(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (found) ::freeaddrinfo(found);
  if (rc == 0) return {};
  if (rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAMILY) return "could not resolve to any address";
  return ::gai_strerror(rc);
}

// Algorithms the file already holds for this server come first, so a
// server with several keys shows the one we know.
std::string host_key_preference(const fs::path& known_hosts, const std::string& name) {
  static const std::vector<std::string> kDefault{"ssh-ed25519",        "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                                 "ecdsa-sha2-nistp521", "rsa-sha2-512",        "rsa-sha2-256",
                                                 "ssh-rsa"};
  std::vector<std::string> order;
  // A name already in the list keeps its earlier, more preferred place.
  auto add = [&order](const std::string& a) {
    if (std::find(order.begin(), order.end(), a) == order.end()) order.push_back(a);
  };
  // A file that cannot be read leaves just the default order; the error is not reported from here.
  if (auto entries = known_hosts_entries(known_hosts, name)) {
    for (const KnownHostsEntry& e : *entries) {
      // An RSA key is recorded as "ssh-rsa" whatever hash signs with it, so the two SHA-2
      // signatures go in front of it. A file with only such a key gives
      // "rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-ed25519" and then the ECDSA names.
      if (e.algorithm == "ssh-rsa") {
        add("rsa-sha2-512");
        add("rsa-sha2-256");
      }
      // Only names from the default list are taken over, so no other text from the file reaches
      // the option string.
      if (std::find(kDefault.begin(), kDefault.end(), e.algorithm) != kDefault.end()) add(e.algorithm);
    }
  }
  for (const std::string& a : kDefault) add(a);
  std::string out;
  for (const std::string& a : order) out += (out.empty() ? "" : ",") + a;
  return out;
}

void set_timeout(ssh_session s, Millis t) {
  // libssh takes seconds and microseconds apart: 1500 ms become 1 and 500000. A zero time is
  // raised to 1000 microseconds, so both parts are not 0 together.
  long sec = static_cast<long>(t.count() / 1000);
  long usec = static_cast<long>((t.count() % 1000) * 1000);
  if (sec == 0 && usec == 0) usec = 1000;
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &sec);
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &usec);
}

std::string refused_login_text() { return tr("Authentication refused", "Authentification refusee"); }


// A request answered by a status only: a refusal reads as `refused` says.
Status status_reply(sftp::Session& s, sftp::Packet& packet, uint32_t id,
                    const std::function<std::string(const sftp::Status&)>& refused) {
  // An error here means that no answer came. A refusal by the server arrives as a reply and is
  // worded by the caller's function.
  auto reply = s.call(packet, id);
  if (!reply) return std::unexpected(reply.error());
  if (reply->type != sftp::kStatus) return std::unexpected(std::string(sftp::kUnexpectedText));
  auto status = sftp::parse_status(reply->body);
  if (!status) return std::unexpected(std::string("Bad message: malformed status"));
  if (status->code != sftp::kStatusOk) return std::unexpected(refused(*status));
  return {};
}

// Takes the handle out of the answer to an open and counts it as open, so whoever gets a handle
// from here must close it through one of the two close functions. An empty handle or one above 256
// bytes is refused as malformed.
std::expected<std::string, std::string> handle_of(sftp::Session& session, const sftp::Reply& reply,
                                                  sftp::Request request, const std::string& path) {
  if (reply.type == sftp::kHandle) {
    sftp::Reader r(reply.body);
    auto h = r.str();
    if (!h || h->empty() || h->size() > 256) return std::unexpected(std::string("Bad message: malformed handle"));
    ++session.open_handles;
    return std::string(*h);
  }
  if (reply.type == sftp::kStatus) {
    auto status = sftp::parse_status(reply.body);
    // A status of OK is no answer to an open, as it carries no handle; it falls through to the
    // unexpected-reply text.
    if (status && status->code != sftp::kStatusOk) return std::unexpected(sftp::refusal_text(request, path, *status));
  }
  return std::unexpected(std::string(sftp::kUnexpectedText));
}

// Checked before a handle is asked for, so a server that announced its limit is not sent a request
// beyond it. Without an announced limit nothing is held back.
std::optional<std::string> handle_limit_reached(const sftp::Session& s) {
  const auto& limits = s.extensions().limits;
  if (limits && limits->open_handles && s.open_handles >= *limits->open_handles)
    return std::string("Limit exceeded: Handle limit reached");
  return std::nullopt;
}

// `named` is the path the user knows the file by.
std::expected<std::string, std::string> open_remote(sftp::Session& s, const std::string& path, uint32_t flags,
                                                    const std::string& named) {
  if (auto limited = handle_limit_reached(s)) return std::unexpected(*limited);
  uint32_t id = s.next_id();
  sftp::Packet open(sftp::kOpen, id);
  open.str(path).u32(flags).empty_attrs();
  auto reply = s.call(open, id);
  if (!reply) return std::unexpected(reply.error());
  // The open flags also choose the wording: with the write flag a refusal reads as one of an
  // upload, else of a download.
  return handle_of(s, *reply, flags & sftp::kOpenWrite ? sftp::Request::Upload : sftp::Request::Download, named);
}

void close_unawaited(sftp::Session& s, const std::string& handle) {
  uint32_t id = s.next_id();
  sftp::Packet close(sftp::kClose, id);
  close.str(handle);
  s.send_unawaited(id, close);
  // The count drops at once because nobody will look at the answer. Suited to paths where the
  // outcome is already decided.
  if (s.open_handles > 0) --s.open_handles;
}

Status close_awaited(sftp::Session& s, const std::string& handle, sftp::Request request, const std::string& named) {
  uint32_t id = s.next_id();
  sftp::Packet close(sftp::kClose, id);
  close.str(handle);
  auto done = status_reply(s, close, id, [&](const sftp::Status& st) { return sftp::refusal_text(request, named, st); });
  // Unlike the unawaited close, this lowers the count only when the server confirmed; after a
  // refusal the handle still counts as open.
  if (done && s.open_handles > 0) --s.open_handles;
  return done;
}

// Links take the attributes of what they point to (one STAT each, several
// in flight), as a local link opens as its folder or file. A link that
// leads nowhere, or whose STAT fails, keeps its own: it never fails the
// listing.
void follow_links(sftp::Session& s, const std::string& folder, std::vector<std::vector<sftp::NameEntry>>& blocks,
                  std::chrono::steady_clock::time_point deadline) {
  // The pointers lead into the blocks, which must not grow or move while this function runs. A
  // link without a plain name is not asked for, since its name must not be joined to the folder.
  std::vector<sftp::NameEntry*> links;
  for (auto& block : blocks)
    for (sftp::NameEntry& e : block)
      if (sftp::is_link_type(e.attrs) && is_plain_name(e.name)) {
        e.is_link = true;
        links.push_back(&e);
      }
  std::deque<std::pair<uint32_t, sftp::NameEntry*>> queue;
  size_t next = 0;
  bool stop = false;
  // Fills the window with STATs, then takes the oldest answer, which frees one place for the next.
  // After a failed send or wait, or past the deadline, no more are sent.
  while (!stop && (next < links.size() || !queue.empty())) {
    while (next < links.size() && queue.size() < sftp::Session::kMaxInFlight) {
      uint32_t id = s.next_id();
      sftp::Packet stat(sftp::kStat, id);
      stat.str(child_server_path(folder, links[next]->name));
      if (!s.send(id, stat)) {
        stop = true;
        break;
      }
      queue.emplace_back(id, links[next++]);
    }
    if (queue.empty()) break;
    auto [id, entry] = queue.front();
    queue.pop_front();
    auto reply = s.wait(id);
    // Past the deadline the answer in hand is still used; the links not yet answered keep their
    // own attributes.
    if (!reply || std::chrono::steady_clock::now() > deadline) stop = true;
    if (!reply || reply->type != sftp::kAttrs) continue;
    sftp::Reader r(reply->body);
    // Only the attributes change. is_link stays true, so the entry can look like a folder and
    // still be known as a link.
    if (auto target = r.attrs(); target && !sftp::is_link_type(*target)) entry->attrs = *target;
  }
  // Reached with a non-empty queue only after an early stop: the session is told that these
  // answers have no taker.
  for (const auto& [id, entry] : queue) s.abandon(id);
}

// Follow suits a listing for display. AsThemselves is needed for recursive removal, where a link
// shown as a folder would be walked into and the contents of its target deleted.
enum class Links { Follow, AsThemselves };

std::expected<ServerListing, std::string> list_folder(State& st, const std::string& path,
                                                      Links links = Links::Follow) {
  sftp::Session& s = *st.sftp;
  if (auto limited = handle_limit_reached(s)) return std::unexpected(*limited);
  // One deadline for the whole listing, looked at between replies, so a server that keeps sending
  // small blocks cannot stretch it for ever.
  const auto deadline = std::chrono::steady_clock::now() + st.settings.timeouts.request;
  uint32_t id = s.next_id();
  sftp::Packet opendir(sftp::kOpendir, id);
  opendir.str(path);
  auto opened = s.call(opendir, id);
  if (!opened) return std::unexpected(opened.error());
  auto handle = handle_of(s, *opened, sftp::Request::List, path);
  if (!handle) return std::unexpected(handle.error());

  std::vector<std::vector<sftp::NameEntry>> blocks;
  uint64_t bytes = 0;
  // Failures inside the loop are noted here instead of returned, so that control still reaches the
  // close below and the server gets its handle back.
  std::optional<std::string> failure;
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      failure = sftp::kTimeoutText;
      break;
    }
    id = s.next_id();
    sftp::Packet readdir(sftp::kReaddir, id);
    readdir.str(*handle);
    auto reply = s.call(readdir, id);
    if (!reply) return std::unexpected(reply.error());  // the session is gone: nothing to close
    if (reply->type == sftp::kStatus) {
      auto status = sftp::parse_status(reply->body);
      // End of file is how the server says that the names are complete; any other status here is a
      // failure.
      if (status && status->code == sftp::kStatusEof) break;
      failure = status ? sftp::refusal_text(sftp::Request::List, path, *status) : std::string(sftp::kUnexpectedText);
      break;
    }
    if (reply->type != sftp::kName) {
      failure = sftp::kUnexpectedText;
      break;
    }
    // Counted before the names are unpacked and stored, over all replies together. A total equal
    // to the limit still passes.
    bytes += reply->body.size();
    if (bytes > st.settings.timeouts.listing_max_bytes) {
      failure = listing_too_large_text(st.settings.timeouts.listing_max_bytes);
      break;
    }
    sftp::Reader r(reply->body);
    auto count = r.u32();
    std::vector<sftp::NameEntry> block;
    // An entry is a name, a long name and attributes; the long name is read just to get past it.
    // The first missing part leaves attrs empty, so one test covers all three. The count is not
    // used to reserve memory: one that is too large ends at the first entry the body does not
    // hold.
    bool bad = !count;
    for (uint32_t i = 0; !bad && i < *count; ++i) {
      auto name = r.str();
      auto longname = name ? r.str() : std::nullopt;
      auto attrs = longname ? r.attrs() : std::nullopt;
      if (!attrs) {
        bad = true;
        break;
      }
      block.push_back({std::string(*name), *attrs});
    }
    if (bad) {
      failure = "Bad message: malformed name list";
      break;
    }
    blocks.push_back(std::move(block));
  }
  auto closed = close_awaited(s, *handle, sftp::Request::List, path);
  // The loop's failure goes first, as it is the cause; a refused close matters only for a listing
  // that was otherwise complete.
  if (failure) return std::unexpected(*failure);
  if (!closed) return std::unexpected(closed.error());
  if (links == Links::Follow) follow_links(s, path, blocks, deadline);
  else
    for (auto& block : blocks)
      for (sftp::NameEntry& e : block) e.is_link = sftp::is_link_type(e.attrs);

  // Later replies come first, each in the server's order.
  ServerListing listing;
  // Replies holding a, b and then c come out as c, a, b. add() sorts out the dot entries and the
  // names that are not plain.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
    for (const sftp::NameEntry& e : *it) listing.add(sftp::remote_entry_of(e));
  return listing;
}

// A READ that was sent and not yet taken. A data reply states neither its offset nor the length
// asked for, so both are kept here to place the data and to notice a short reply.
struct Outstanding {
  uint32_t id;
  uint64_t offset;
  uint32_t length;
};

TransferResult download_file(State& st, const std::string& source, const fs::path& destination,
                             const ByteCounter& bytes, const SharedJobControl& control) {
  sftp::Session& s = *st.sftp;
  // The server file is opened before the local one is created, so a refused download makes no
  // temporary file.
  auto handle = open_remote(s, source, sftp::kOpenRead, source);
  if (!handle) return transfer::Failed{handle.error()};
  auto file = PartialFile::create(destination);
  if (!file) {
    close_unawaited(s, *handle);
    return transfer::Failed{file.error(), true};
  }
  // One reply is one chunk, as large as the buffer and the server allow;
  // its header travels in the same packet.
  const uint64_t room = s.max_packet() > 64 ? s.max_packet() - 64 : 1;
  // With a packet limit of 32768 the room is 32704, which is below kBlock and becomes the request
  // size. A read limit announced by the server can lower it further.
  uint64_t want = std::min<uint64_t>(kBlock, room);
  if (auto& limits = s.extensions().limits; limits && limits->read_length) want = std::min(want, *limits->read_length);
  // At least 1, since a request for 0 bytes could not move the transfer forward.
  uint32_t length = static_cast<uint32_t>(std::max<uint64_t>(want, 1));

  std::deque<Outstanding> queue;
  uint64_t next_offset = 0;
  bool end = false;
  // Clearing the queue as well keeps an id from being abandoned twice.
  auto abandon_all = [&] {
    for (const Outstanding& o : queue) s.abandon(o.id);
    queue.clear();
  };
  // Needs no cleanup of the local side: the PartialFile deletes its temporary file when this
  // function returns without a commit.
  auto fail = [&](std::string text, bool local = false) -> TransferResult {
    abandon_all();
    close_unawaited(s, *handle);
    return transfer::Failed{std::move(text), local};
  };
  for (;;) {
    // Looked at once per reply. Without a control the transfer cannot be cancelled.
    if (control && job_cancel_requested(*control)) {
      abandon_all();
      close_unawaited(s, *handle);
      return transfer::Cancelled{};
    }
    // The file size is not asked for: requests run on past the end until the server reports it.
    // Offsets advance by what was asked, so a short reply leaves a gap that is closed further
    // down.
    while (!end && queue.size() < sftp::Session::kMaxInFlight) {
      uint32_t id = s.next_id();
      sftp::Packet read(sftp::kRead, id);
      read.str(*handle).u64(next_offset).u32(length);
      if (auto sent = s.send(id, read); !sent) return fail(sent.error());
      queue.push_back({id, next_offset, length});
      next_offset += length;
    }
    if (queue.empty()) break;
    Outstanding head = queue.front();
    queue.pop_front();
    // Replies are taken in offset order, whatever order they arrive in, because the local file is
    // written from front to back.
    auto reply = s.wait(head.id);
    if (!reply) return fail(reply.error());
    if (reply->type == sftp::kStatus) {
      auto status = sftp::parse_status(reply->body);
      if (!status) return fail(sftp::kUnexpectedText);
      if (status->code != sftp::kStatusEof) return fail(sftp::refusal_text(sftp::Request::Download, source, *status));
      // The other requests lie at higher offsets, so they can bring nothing more. With the queue
      // empty and end set, the next round leaves the loop.
      end = true;
      abandon_all();
      continue;
    }
    if (reply->type != sftp::kData) return fail("unexpected response packet");
    sftp::Reader r(reply->body);
    auto data = r.str();
    // More data than asked for would run into the range of the next request and shift everything
    // after it.
    if (!data || data->size() > head.length) return fail("unexpected response packet");
    // Taken as the end as well: treated as a short reply, it would ask for the same range again
    // without end.
    if (data->empty()) {
      end = true;
      abandon_all();
      continue;
    }
    if (auto written = file->write(data->data(), data->size()); !written) return fail(written.error(), true);
    if (bytes) bytes->fetch_add(data->size());
    if (data->size() < head.length) {
      // A short reply: ask for the rest first, and ask no more than this
      // server gives from now on.
      uint32_t id = s.next_id();
      // If 32704 bytes were asked for at offset 0 and 16384 came, the gap starts at 16384 and is
      // 16320 long. It goes to the front of the queue, because its bytes must be written before
      // those of the requests already in flight.
      const uint64_t gap_offset = head.offset + data->size();
      const uint32_t gap = head.length - static_cast<uint32_t>(data->size());
      sftp::Packet read(sftp::kRead, id);
      read.str(*handle).u64(gap_offset).u32(gap);
      if (auto sent = s.send(id, read); !sent) return fail(sent.error());
      queue.push_front({id, gap_offset, gap});
      // After that reply new requests ask for 16384. The floor of 4096 keeps one tiny reply, say
      // of 100 bytes, from slowing the rest of the file down to that size.
      length = std::max<uint32_t>(std::min<uint32_t>(length, static_cast<uint32_t>(data->size())), 4096);
    }
  }
  // Every byte on disk under its final name before Done.
  auto committed = file->commit();
  // All data has arrived by now, so the answer to this close cannot change the outcome; only the
  // commit decides.
  close_unawaited(s, *handle);
  if (!committed) return transfer::Failed{committed.error(), true};
  return transfer::Done{};
}

// Chooses the wording of a refusal only. The default stands for file removal, so a further packet
// type sent through single_request needs a case of its own here.
sftp::Request request_of(sftp::Type type) {
  switch (type) {
    case sftp::kMkdir: return sftp::Request::MakeFolder;
    case sftp::kRmdir: return sftp::Request::RemoveFolder;
    case sftp::kRename: return sftp::Request::Rename;
    default: return sftp::Request::RemoveFile;
  }
}

// Sends a request that consists of one or two paths and waits for its status. The second path is
// there for a rename, as the new name.
Status single_request(State& st, sftp::Type type, const std::string& a, const std::string* b = nullptr) {
  sftp::Session& s = *st.sftp;
  uint32_t id = s.next_id();
  sftp::Packet p(type, id);
  p.str(a);
  if (b) p.str(*b);
  // MKDIR carries an attribute block after the path; an empty one leaves the permissions to the
  // server.
  if (type == sftp::kMkdir) p.empty_attrs();
  return status_reply(s, p, id, [&](const sftp::Status& status) {
    return sftp::refusal_text(request_of(type), a, status, b ? std::string_view(*b) : std::string_view());
  });
}

// Writes the local file into a new server file at `path` (never an existing
// one); `created` tells whether the server made it. Refusals name `named`.
TransferResult write_new_file(State& st, const fs::path& source, const std::string& path, const std::string& named,
                              const ByteCounter& bytes, const SharedJobControl& control, bool& created) {
  sftp::Session& s = *st.sftp;
  // Opened before the server is asked for anything, so an unreadable source leaves no empty file
  // there.
  auto local = LocalFileSource::open(source);
  if (!local) return transfer::Failed{local.error(), true};
  auto handle = open_remote(s, path, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenExclusive, named);
  if (!handle) return transfer::Failed{handle.error()};
  // Set only once the exclusive open succeeded. The caller deletes the path on failure when this
  // is true, so setting it earlier could remove a file that this upload did not make.
  created = true;
  const uint64_t header = 25 + handle->size();
  uint64_t cap = std::min<uint64_t>(32'768, s.max_packet());
  if (cap <= header) {
    close_unawaited(s, *handle);
    return transfer::Failed{"configured SFTP packet limit is too small for a write"};
  }
  // The packet limit covers the data and what surrounds it. A 4-byte handle and a limit of 32768
  // give a header of 29 and pieces of 32739 bytes.
  uint64_t piece = cap - header;
  // The server's own write limit may lower the piece further, but not below 1, or the send loop
  // would not advance.
  if (auto& limits = s.extensions().limits; limits && limits->write_length)
    piece = std::max<uint64_t>(1, std::min(piece, *limits->write_length));

  std::deque<uint32_t> queue;
  auto abandon_all = [&] {
    for (uint32_t id : queue) s.abandon(id);
    queue.clear();
  };
  auto fail = [&](std::string text, bool local = false) -> TransferResult {
    abandon_all();
    close_unawaited(s, *handle);
    return transfer::Failed{std::move(text), local};
  };
  // Some servers (rclone among them) only put the file in place when it is
  // closed: the upload is done when the close is answered.
  auto close_and = [&](TransferResult outcome) -> TransferResult {
    // A refused close turns Done into a failure, while a cancelled upload stays cancelled whatever
    // the server answers.
    if (auto closed = close_awaited(s, *handle, sftp::Request::Upload, named); !closed && std::holds_alternative<transfer::Done>(outcome))
      return transfer::Failed{closed.error()};
    return outcome;
  };
  // Waits for the WRITE sent first and returns a text only when it failed. The queue must not be
  // empty.
  auto settle_oldest = [&]() -> std::optional<std::string> {
    uint32_t id = queue.front();
    queue.pop_front();
    auto reply = s.wait(id);
    if (!reply) return reply.error();
    if (reply->type != sftp::kStatus) return std::string("unexpected response packet");
    auto status = sftp::parse_status(reply->body);
    if (!status) return std::string("unexpected response packet");
    if (status->code != sftp::kStatusOk) return sftp::refusal_text(sftp::Request::Upload, named, *status);
    return std::nullopt;
  };

  std::vector<char> buffer(kBlock, '\0');
  uint64_t offset = 0;
  for (;;) {
    // The writes in flight are waited for with their results ignored, and the close is awaited, so
    // the caller's removal of the temporary file comes after the server is finished with it.
    if (control && job_cancel_requested(*control)) {
      while (!queue.empty()) (void)settle_oldest();
      return close_and(transfer::Cancelled{});
    }
    auto n = (*local)->read(std::span<char>(buffer.data(), buffer.size()));
    if (!n) return fail(n.error(), true);
    if (*n == 0) break;
    // A full block of 262144 bytes with pieces of 32739 goes out as eight full pieces and a last
    // one of 232.
    for (size_t done = 0; done < *n;) {
      size_t len = static_cast<size_t>(std::min<uint64_t>(piece, *n - done));
      // A full window is relieved by one answer before the next piece is sent; a refusal, of a
      // full disk for instance, therefore ends the upload while it is still running.
      if (queue.size() >= sftp::Session::kMaxInFlight)
        if (auto refused = settle_oldest()) return fail(*refused);
      uint32_t id = s.next_id();
      sftp::Packet write(sftp::kWrite, id);
      write.str(*handle).u64(offset).str(std::string_view(buffer.data() + done, len));
      if (auto sent = s.send(id, write); !sent) return fail(sent.error());
      queue.push_back(id);
      offset += len;
      done += len;
    }
    // Counts what was read and sent, not what the server confirmed, so the counter can reach the
    // file size while answers are still outstanding.
    if (bytes) bytes->fetch_add(*n);
  }
  // Every WRITE must be answered with OK before the file may count as whole; a refusal of the last
  // pieces shows up only here.
  while (!queue.empty())
    if (auto refused = settle_oldest()) return fail(*refused);
  if (s.extensions().fsync) {
    uint32_t id = s.next_id();
    sftp::Packet sync(sftp::kExtended, id);
    sync.str("fsync@openssh.com").str(*handle);
    auto synced = status_reply(s, sync, id, [&](const sftp::Status& status) {
      return sftp::refusal_text(sftp::Request::Upload, named, status);
    });
    // A failed sync fails the upload, so the old file is not replaced by content the server could
    // not store.
    if (!synced) return fail(synced.error());
  }
  return close_and(transfer::Done{});
}


// Whether anything (a dangling link too) has this name on the server.
std::expected<bool, std::string> name_taken(State& st, const std::string& path) {
  sftp::Session& s = *st.sftp;
  uint32_t id = s.next_id();
  // LSTAT and not STAT, which would follow a dangling link and report its name as free.
  sftp::Packet p(sftp::kLstat, id);
  p.str(path);
  auto reply = s.call(p, id);
  if (!reply) return std::unexpected(reply.error());
  if (reply->type == sftp::kAttrs) return true;
  if (reply->type == sftp::kStatus) {
    auto status = sftp::parse_status(reply->body);
    if (status && status->code == sftp::kStatusNoSuchFile) return false;
    if (status && status->code != sftp::kStatusOk)
      return std::unexpected(sftp::refusal_text(sftp::Request::LookUp, path, *status));
  }
  // Whatever is neither attributes nor "no such file" is an error, so that a caller does not take
  // an unclear answer for a free name.
  return std::unexpected(std::string(sftp::kUnexpectedText));
}

// The complete upload at `temp` takes the destination's name: in one step
// where the server can replace a name, else by removing the old file only
// now that the new one is whole.
Status put_in_place(State& st, const std::string& temp, const std::string& destination) {
  sftp::Session& s = *st.sftp;
  // Where this extension is announced its answer is final; the steps below serve only servers
  // without it.
  if (s.extensions().posix_rename) {
    uint32_t id = s.next_id();
    sftp::Packet p(sftp::kExtended, id);
    p.str("posix-rename@openssh.com").str(temp).str(destination);
    return status_reply(s, p, id, [&](const sftp::Status& status) {
      return sftp::refusal_text(sftp::Request::Rename, temp, status, destination);
    });
  }
  // Tried before anything is removed: it suffices when the name is free, and on servers whose
  // plain rename replaces.
  auto renamed = single_request(st, sftp::kRename, temp, &destination);
  if (renamed) return renamed;
  auto taken = name_taken(st, destination);
  // Removing the destination helps only if it was in the way. If the name is free or cannot be
  // looked up, the first refusal is returned and nothing is deleted.
  if (!taken || !*taken) return renamed;
  if (auto removed = single_request(st, sftp::kRemove, destination); !removed) return removed;
  return single_request(st, sftp::kRename, temp, &destination);
}

TransferResult upload_file(State& st, const fs::path& source, const std::string& destination,
                           const ByteCounter& bytes, const SharedJobControl& control) {
  const std::string temp = upload_temp_path(destination);
  bool created = false;
  // Data goes to the temporary path, while messages name the destination, the one path the user
  // knows.
  TransferResult written = write_new_file(st, source, temp, destination, bytes, control, created);
  if (std::holds_alternative<transfer::Done>(written)) {
    auto placed = put_in_place(st, temp, destination);
    if (placed) return written;
    written = transfer::Failed{upload_not_placed_text(destination, placed.error())};
  }
  // Nothing of a failed upload stays behind where the session still lets us.
  if (created) (void)single_request(st, sftp::kRemove, temp);
  return written;
}

}  // namespace

std::expected<std::unique_ptr<SftpBackend>, std::string> sftp_connect_blocking(const RemoteConnection& connection,
                                                                               HostKeyCallback prompt,
                                                                               const SftpSettings& settings) {
  if (!host_text_ok(connection.host))
    return std::unexpected(std::string(tr("Invalid host name", "Nom d'hote invalide")));
  const fs::path known_hosts = settings.known_hosts_file ? *settings.known_hosts_file : known_hosts_path();
  // libssh would refuse it as "Invalid argument in ssh_options_set".
  if (connection.username.empty())
    return std::unexpected(std::string(tr("SFTP needs a user name to log in with.",
                                          "SFTP demande un nom d'utilisateur pour se connecter.")));
  if (std::string failure = resolve_failure(connection.host, connection.port); !failure.empty())
    return std::unexpected(failure);

  // From here on an early return needs no cleanup for the session: dropping the State frees the
  // channel and the session as far as they exist.
  auto st = std::make_unique<State>();
  st->settings = settings;
  st->ssh = ssh_new();
  if (!st->ssh) return std::unexpected(std::string("libssh could not start a session"));
  ssh_session ssh = st->ssh;
  // Nothing from ~/.ssh: no configuration (no ProxyCommand, no other host),
  // no OpenSSH known_hosts, no keys or agent.
  int off = 0;
  // libssh reads this option through a pointer to unsigned int, so the 16-bit field of the
  // connection cannot be passed directly.
  unsigned int port = connection.port;
  ssh_options_set(ssh, SSH_OPTIONS_PROCESS_CONFIG, &off);
  if (ssh_options_set(ssh, SSH_OPTIONS_HOST, connection.host.c_str()) != SSH_OK ||
      ssh_options_set(ssh, SSH_OPTIONS_PORT, &port) != SSH_OK ||
      ssh_options_set(ssh, SSH_OPTIONS_USER, connection.username.c_str()) != SSH_OK)
    return std::unexpected(ssh_error_text(ssh));
  ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  // The same name form that the file uses, so a server on another port is looked up apart from the
  // one on port 22.
  const std::string lookup_name = known_hosts_name(connection.host, connection.port);
  ssh_options_set(ssh, SSH_OPTIONS_HOSTKEYS, host_key_preference(known_hosts, lookup_name).c_str());
  // The current OpenSSH client's order: ChaCha20-Poly1305 first, no 128-bit GCM.
  static constexpr const char* kCiphers =
      "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
  ssh_options_set(ssh, SSH_OPTIONS_CIPHERS_C_S, kCiphers);
  ssh_options_set(ssh, SSH_OPTIONS_CIPHERS_S_C, kCiphers);
  // Key exchanges and MACs of the current OpenSSH set, strongest first (no
  // NIST-curve exchange, no SHA-1); libssh adds its ext-info and strict-kex
  // markers. A new key after 1 GiB either way or an hour.
  static constexpr const char* kKeyExchanges =
      "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
      "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256";
  static constexpr const char* kMacs =
      "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256";
  ssh_options_set(ssh, SSH_OPTIONS_KEY_EXCHANGE, kKeyExchanges);
  ssh_options_set(ssh, SSH_OPTIONS_HMAC_C_S, kMacs);
  ssh_options_set(ssh, SSH_OPTIONS_HMAC_S_C, kMacs);
  ssh_options_set(ssh, SSH_OPTIONS_COMPRESSION_C_S, "none");
  ssh_options_set(ssh, SSH_OPTIONS_COMPRESSION_S_C, "none");
  // The widths matter, as libssh reads 64 bits for the data limit and 32 for the time through
  // these pointers.
  const uint64_t rekey_bytes = 1ull << 30;
  const uint32_t rekey_seconds = 3600;
  ssh_options_set(ssh, SSH_OPTIONS_REKEY_DATA, &rekey_bytes);
  ssh_options_set(ssh, SSH_OPTIONS_REKEY_TIME, &rekey_seconds);
  // Requests and window adjustments are small writes: with Nagle on, each
  // would wait for the server's delayed acknowledgement of the one before.
  int nodelay = 1;
  ssh_options_set(ssh, SSH_OPTIONS_NODELAY, &nodelay);
  set_timeout(ssh, settings.timeouts.connect);

  if (ssh_connect(ssh) != SSH_OK) return std::unexpected(ssh_error_text(ssh));
  // From now on the watchdog has a descriptor to act on; until here the connect timeout is the
  // only bound.
  st->fd = ssh_get_fd(ssh);

  // The key is decided before the user's name or password leaves.
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(ssh, &key) != SSH_OK) return std::unexpected(ssh_error_text(ssh));
  char* b64 = nullptr;
  int exported = ssh_pki_export_pubkey_base64(key, &b64);
  ssh_key_free(key);
  // known_hosts compares the key's raw wire encoding, so libssh's base64 text is decoded back. The
  // text is freed only after that, with libssh's own function.
  std::optional<std::string> decoded = exported == SSH_OK && b64 ? base64_decode(b64) : std::nullopt;
  ssh_string_free_char(b64);
  if (!decoded) return std::unexpected(std::string("Unknown server key"));
  const std::string key_blob = std::move(*decoded);
  SshHandler handler{connection.host, connection.port, known_hosts, std::move(prompt)};
  if (!handler.check_server_key(key_blob)) return std::unexpected(std::string("Unknown server key"));
  // The prompt has done its work once the key is accepted; the handler's share of the callback is
  // released before the login begins.
  handler.prompt.reset();

  const Millis step = settings.timeouts.read;
  set_timeout(ssh, step);
  {
    // One second longer than libssh's own timeout, 31 s against 30 s by default, so libssh
    // normally gives up first and the watchdog is the backstop.
    WatchdogScope bound(st->watchdog, step + Millis(1000));
    int auth = ssh_userauth_password(ssh, nullptr, connection.password.c_str());
    // Any result but success reads as a refused login, be it a wrong password, a demand for a
    // further method or a lost connection.
    if (auth != SSH_AUTH_SUCCESS) return std::unexpected(refused_login_text());
  }
  {
    WatchdogScope bound(st->watchdog, step);
    st->channel = ssh_channel_new(ssh);
    // When the watchdog ended the wait, libssh's error would describe a broken connection, so the
    // timeout text takes its place.
    if (!st->channel || ssh_channel_open_session(st->channel) != SSH_OK)
      return std::unexpected(st->watchdog.fired() ? std::string(sftp::kTimeoutText) : channel_open_failure_text(ssh));
  }
  st->sftp.emplace(ssh, st->channel, st->watchdog, step);
  if (auto handed = st->sftp->request_subsystem(); !handed) return std::unexpected(handed.error());
  if (auto started = st->sftp->start(); !started) return std::unexpected(started.error());
  return std::unique_ptr<SftpBackend>(new SftpBackend(std::move(st)));
}

SftpBackend::SftpBackend(std::unique_ptr<State> state) : state_(std::move(state)) {}
SftpBackend::~SftpBackend() = default;

bool SftpBackend::server_fsync() const { return state_->sftp->extensions().fsync; }

std::expected<std::vector<RemoteEntry>, std::string> SftpBackend::list(const std::string& path) {
  auto listing = list_folder(*state_, path);
  if (!listing) return std::unexpected(listing.error());
  // Names set apart in refused are left out of what the caller sees; only remove_tree looks at
  // them.
  return std::move(listing->entries);
}

std::expected<void, std::string> SftpBackend::make_dir(const std::string& path) {
  auto made = single_request(*state_, sftp::kMkdir, path);
  // Servers refuse a taken name with a bare "Failure": the name says why.
  if (!made) {
    // Asked only after a refusal, so a successful call costs one request. If the lookup fails too,
    // the server's first answer stands.
    if (auto taken = name_taken(*state_, path); taken && *taken) return std::unexpected(name_taken_text(path));
  }
  return made;
}

std::expected<void, std::string> SftpBackend::remove_file(const std::string& path) {
  return single_request(*state_, sftp::kRemove, path);
}

std::expected<void, std::string> SftpBackend::remove_dir(const std::string& path) {
  return single_request(*state_, sftp::kRmdir, path);
}

std::expected<void, std::string> SftpBackend::rename(const std::string& from, const std::string& to) {
  // SSH_FXP_RENAME has no "do not replace" flag and some servers replace:
  // the name is asked for just before, whatever the listing showed.
  if (from != to) {
    // Skipped for equal names, where the entry would be found to be in its own way. A lookup that
    // fails stops the rename, since the name might be taken.
    auto taken = name_taken(*state_, to);
    if (!taken) return std::unexpected(taken.error());
    if (*taken) return std::unexpected(name_taken_text(to));
  }
  return single_request(*state_, sftp::kRename, from, &to);
}

TransferResult SftpBackend::download(const std::string& source, const fs::path& destination, const ByteCounter& bytes,
                                     const SharedJobControl& control) {
  return download_file(*state_, source, destination, bytes, control);
}

TransferResult SftpBackend::upload(const fs::path& source, const std::string& destination, const ByteCounter& bytes,
                                   const SharedJobControl& control) {
  return upload_file(*state_, source, destination, bytes, control);
}

namespace {

// Whether the path itself is a link (LSTAT); false when that cannot be told.
// A trailing "/" would have the server look through the link.
bool names_a_link(State& st, std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  sftp::Session& s = *st.sftp;
  uint32_t id = s.next_id();
  sftp::Packet lstat(sftp::kLstat, id);
  lstat.str(path);
  auto reply = s.call(lstat, id);
  if (!reply || reply->type != sftp::kAttrs) return false;
  sftp::Reader r(reply->body);
  auto attrs = r.attrs();
  return attrs && sftp::is_link_type(*attrs);
}

// A link is removed itself, never what it leads to: the folder a listing
// shows for a link is not walked, and the walk lists links as themselves.
Status remove_tree(SftpBackend& backend, State& st, const std::string& path, bool is_dir, int depth) {
  // Works depth first: a folder's entries go before the folder, because RMDIR takes only empty
  // ones. The first failure ends the walk, and what was removed up to then stays removed.
  if (!is_dir) return backend.remove_file(path);
  // Needed only for the starting path, whose is_dir may come from a listing that followed links.
  // Deeper entries come from the listing below, where a link is not taken for a folder.
  if (depth == 0 && names_a_link(st, path)) {
    std::string link = path;
    while (link.size() > 1 && link.back() == '/') link.pop_back();
    return backend.remove_file(link);
  }
  // The starting folder has depth 0, so one at depth 256 is still listed and one at 257 is
  // refused. This bounds the recursion, whatever the server lists.
  if (depth > kMaxTreeDepth) return std::unexpected(tree_too_deep_text(path));
  auto listing = list_folder(st, path, Links::AsThemselves);
  if (!listing) return std::unexpected(listing.error());
  // Looked at before the first entry is removed, so a folder with such a name keeps its contents.
  if (!listing->refused.empty()) return std::unexpected(unsafe_name_text(path, listing->refused.front()));
  for (const RemoteEntry& entry : listing->entries) {
    if (auto removed = remove_tree(backend, st, child_server_path(path, entry.name), entry.is_dir, depth + 1);
        !removed)
      return removed;
  }
  return backend.remove_dir(path);
}

}  // namespace

std::expected<void, std::string> SftpBackend::remove_recursive(const std::string& path, bool is_dir) {
  return remove_tree(*this, *state_, path, is_dir, 0);
}

}  // namespace quillmoor

#include "remote/curl_easy.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <span>

#include <fmt/format.h>

#include "text/lang.h"

namespace quillmoor::curl {

namespace {

using Clock = std::chrono::steady_clock;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Large blocks: progress and the cancel check still run for every one.
constexpr long kBufferBytes = 256 * 1024;
// libcurl 7.88 may wait for a timer it never armed (between an FTP PASV
// answer and the data connection it opens): over FTP a wait for the network
// never lasts longer than this before the request is driven again.
constexpr int kLongestFtpIdleMs = 1;
// Other protocols wake up when the network has something or libcurl's own
// timer is due; this only bounds how late a cancel or a read time-out is seen.
constexpr int kLongestIdleMs = 50;

long whole_seconds(std::chrono::milliseconds ms) {
  long s = static_cast<long>((ms.count() + 999) / 1000);
  return s < 1 ? 1 : s;
}

std::string duration_text(std::chrono::milliseconds ms) {
  if (ms.count() % 1000 == 0) return fmt::format("{} s", ms.count() / 1000);
  return fmt::format("{} ms", ms.count());
}

curl_off_t info_off(CURL* handle, CURLINFO what) {
  curl_off_t v = 0;
  curl_easy_getinfo(handle, what, &v);
  return v;
}

int queued_bytes(curl_socket_t fd) {
  int queued = 0;
  return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 ? queued : 0;
}

// Bytes written to the sockets that the peer has not yet taken: while this
// changes, an upload is moving on a link slower than our send buffers.
// Sockets that have drained are closed here.
uint64_t unsent_bytes(Easy::Sockets* sockets) {
  uint64_t total = 0;
  if (!sockets) return total;
  for (curl_socket_t fd : sockets->open) total += static_cast<uint64_t>(queued_bytes(fd));
  std::erase_if(sockets->draining, [&](curl_socket_t fd) {
    const int queued = queued_bytes(fd);
    total += static_cast<uint64_t>(queued);
    if (queued == 0) ::close(fd);
    return queued == 0;
  });
  return total;
}

curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd != CURL_SOCKET_BAD) static_cast<Easy::Sockets*>(user)->open.push_back(fd);
  return fd;
}

int on_close_socket(void* user, curl_socket_t fd) {
  auto* sockets = static_cast<Easy::Sockets*>(user);
  std::erase(sockets->open, fd);
  // The end of an FTP upload: the server sees the end of the data once the
  // queue is through, as after a close.
  if (queued_bytes(fd) > 0 && ::shutdown(fd, SHUT_WR) == 0) {
    sockets->draining.push_back(fd);
    return 0;
  }
  return ::close(fd);
}

// Called all along a request: the job's check, and the read time-out, which
// counts from the last byte moved (or from the connection, before the first
// one); time spent paused does not count. libcurl passes the totals first,
// then the counts so far: only the counts move while bytes flow.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* w = static_cast<Easy::Watch*>(user);
  if (!w->started) {
    // Opening the connection has the connect time-out.
    long peer_port = 0;  // known once connected, also on a reused connection
    curl_easy_getinfo(w->handle, CURLINFO_PRIMARY_PORT, &peer_port);
    w->started = peer_port > 0;
    w->last_activity = Clock::now();
  }
  auto now = Clock::now();
  if (w->meter) {
    const bool go = w->meter->admit();
    const auto after = Clock::now();
    w->last_activity += after - now;
    now = after;
    if (!go) return 1;
  }
  const uint64_t unsent = unsent_bytes(w->sockets);
  if (!w->started || down != w->down || up != w->up || unsent != w->unsent) {
    w->down = down;
    w->up = up;
    w->unsent = unsent;
    w->last_activity = now;
  } else if (now - w->last_activity > w->read) {
    w->silent_too_long = true;
    return 1;
  }
  return 0;
}

// The local and peer address of a connected socket, as bytes; empty when
// it is none.
std::string socket_addresses(curl_socket_t fd) {
  sockaddr_storage local{}, peer{};
  socklen_t local_len = sizeof local, peer_len = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0)
    return {};
  return std::string(reinterpret_cast<const char*>(&local), local_len) +
         std::string(reinterpret_cast<const char*>(&peer), peer_len);
}

}  // namespace

Easy::Easy() {
  global_init();
  handle_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (!multi_ && handle_) {
    curl_easy_cleanup(handle_);
    handle_ = nullptr;
  }
}

Easy::~Easy() {
  if (handle_) curl_easy_cleanup(handle_);
  if (multi_) curl_multi_cleanup(multi_);
  for (curl_socket_t fd : sockets_.draining) ::close(fd);
}

void Easy::reset(const RemoteTimeouts& timeouts, const char* protocol) {
  curl_easy_reset(handle_);
  timeouts_ = timeouts;
  longest_idle_ms_ = std::string_view(protocol).starts_with("ftp") ? kLongestFtpIdleMs : kLongestIdleMs;
  watch_ = Watch{};
  watch_.handle = handle_;
  watch_.read = timeouts.read;
  watch_.sockets = &sockets_;
  error_[0] = '\0';
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, protocol);
  curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  curl_easy_setopt(handle_, CURLOPT_SERVER_RESPONSE_TIMEOUT, whole_seconds(timeouts.read));
  curl_easy_setopt(handle_, CURLOPT_BUFFERSIZE, kBufferBytes);
  curl_easy_setopt(handle_, CURLOPT_UPLOAD_BUFFERSIZE, kBufferBytes);
  curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, &watch_);
  curl_easy_setopt(handle_, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(handle_, CURLOPT_OPENSOCKETDATA, &sockets_);
  curl_easy_setopt(handle_, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
  curl_easy_setopt(handle_, CURLOPT_CLOSESOCKETDATA, &sockets_);
}

void Easy::upload_size(uint64_t bytes) {
  constexpr uint64_t kSmallest = 16 * 1024;  // libcurl's own floor
  curl_easy_setopt(handle_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes));
  curl_easy_setopt(handle_, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(std::clamp<uint64_t>(bytes, kSmallest, kBufferBytes)));
}

CURLcode Easy::perform() {
  error_[0] = '\0';
  watch_.last_activity = Clock::now();
  if (curl_multi_add_handle(multi_, handle_) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  waits_ = 0;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (running == 0) break;
    long wait = -1;
    curl_multi_timeout(multi_, &wait);
    if (wait < 0 || wait > longest_idle_ms_) wait = longest_idle_ms_;
    ++waits_;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == handle_) result = msg->data.result;
  // Known only while the handle is in the multi.
  kept_socket_ = CURL_SOCKET_BAD;
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(handle_, CURLINFO_ACTIVESOCKET, &fd) == CURLE_OK && fd != CURL_SOCKET_BAD) {
    kept_addresses_ = socket_addresses(fd);
    if (!kept_addresses_.empty()) kept_socket_ = fd;
  }
  curl_multi_remove_handle(multi_, handle_);
  return result;
}

void Easy::cut_kept_connection() {
  if (kept_socket_ != CURL_SOCKET_BAD && socket_addresses(kept_socket_) == kept_addresses_)
    ::shutdown(kept_socket_, SHUT_RDWR);
  kept_socket_ = CURL_SOCKET_BAD;
}

std::optional<std::string> Easy::timeout_text(CURLcode code, bool request_bound) const {
  auto text = [](const char* en, const char* fr, std::chrono::milliseconds t, const char* why_en,
                 const char* why_fr) { return fmt::format("{} {} ({})", tr(en, fr), duration_text(t), tr(why_en, why_fr)); };
  if (code == CURLE_ABORTED_BY_CALLBACK && watch_.silent_too_long)
    return text("the server sent nothing for", "le serveur n'a rien envoye pendant", timeouts_.read,
                "read time-out", "delai de lecture depasse");
  if (code != CURLE_OPERATION_TIMEDOUT) return std::nullopt;
  const auto total = std::chrono::microseconds(info_off(handle_, CURLINFO_TOTAL_TIME_T));
  long new_connections = 0, peer_port = 0;
  curl_easy_getinfo(handle_, CURLINFO_NUM_CONNECTS, &new_connections);
  curl_easy_getinfo(handle_, CURLINFO_PRIMARY_PORT, &peer_port);
  // Still connecting (for FTP: greeting and login) on a connection of its own.
  const bool connecting =
      info_off(handle_, CURLINFO_PRETRANSFER_TIME_T) == 0 && (peer_port == 0 || new_connections > 0);
  if (connecting)
    return text("no connection to the server within", "pas de connexion au serveur en", timeouts_.connect,
                "connect time-out", "delai de connexion depasse");
  if (request_bound && total >= timeouts_.request)
    return text("the server did not finish answering within", "le serveur n'a pas fini de repondre en",
                timeouts_.request, "request time-out", "delai de requete depasse");
  return text("the server did not answer within", "le serveur n'a pas repondu en",
              std::chrono::seconds(whole_seconds(timeouts_.read)), "read time-out", "delai de lecture depasse");
}

bool Easy::connection_dropped(CURLcode code) {
  return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR ||
         code == CURLE_GOT_NOTHING;
}

std::string Easy::error_text(CURLcode code) const {
  // What happened, in the user's words; libcurl's own text for the rest.
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return tr("the server's name could not be found", "le nom du serveur est introuvable");
    case CURLE_COULDNT_CONNECT:
      return tr("the server could not be reached or refused the connection",
                "le serveur est injoignable ou a refuse la connexion");
    case CURLE_GOT_NOTHING:
      return tr("the server closed the connection without answering",
                "le serveur a ferme la connexion sans repondre");
    case CURLE_PARTIAL_FILE:
      return tr("the connection ended before the whole file had come",
                "la connexion s'est terminee avant la fin du fichier");
    case CURLE_RECV_ERROR:
      return tr("the connection to the server broke while receiving",
                "la connexion au serveur a ete coupee pendant la reception");
    case CURLE_SEND_ERROR:
      return tr("the connection to the server broke while sending",
                "la connexion au serveur a ete coupee pendant l'envoi");
    case CURLE_PEER_FAILED_VERIFICATION:
      // libcurl's detail says which check failed, and for which name.
      return fmt::format("{} ({})", tr("the server's certificate was refused", "le certificat du serveur a ete refuse"),
                         error_[0] ? error_ : curl_easy_strerror(code));
    case CURLE_SSL_CONNECT_ERROR:
      return tr("the secure connection with the server could not be set up",
                "la connexion securisee avec le serveur n'a pas pu s'etablir");
    default: break;
  }
  if (error_[0]) return error_;
  return curl_easy_strerror(code);
}

long Easy::response_code() const {
  long code = 0;
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

HeaderList::~HeaderList() {
  if (list_) curl_slist_free_all(list_);
}

void HeaderList::add(const std::string& line) { list_ = curl_slist_append(list_, line.c_str()); }

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool host_fits_url(std::string_view host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    if (c <= ' ' || c == 0x7f || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@') return false;
  }
  return true;
}

std::string url_host(std::string_view host) {
  if (host.find(':') != std::string_view::npos && host.front() != '[') return fmt::format("[{}]", host);
  return std::string(host);
}

std::string redact(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t at = text.find(secret); at != std::string::npos;) {
    const size_t end = at + secret.size();
    // Only where it stands on its own: a short password must not eat the
    // letters of ordinary words ("p" in "response").
    const bool alone = (at == 0 || !word_char(text[at - 1])) && (end == text.size() || !word_char(text[end]));
    if (alone) {
      text.replace(at, secret.size(), "***");
      at = text.find(secret, at + 3);
    } else {
      at = text.find(secret, at + 1);
    }
  }
  return text;
}

size_t read_upload_source(char* data, size_t size, size_t count, void* user) {
  auto* source = static_cast<UploadSource*>(user);
  auto n = source->reader.read(std::span<char>(data, size * count));
  if (n) return *n;
  if (!source->cancelled->load()) source->local_error = n.error();
  return CURL_READFUNC_ABORT;
}

namespace {

size_t on_bounded_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<BoundedBody*>(user);
  const size_t n = size * count;
  if (body->text.size() + n > body->limit) {
    body->too_large = true;
    return 0;
  }
  body->text.append(data, n);
  return n;
}

}  // namespace

void write_into(CURL* handle, BoundedBody& body) {
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_bounded_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
}

}  // namespace quillmoor::curl

#include "remote/curl_easy.h"

#include <mutex>

#include <fmt/format.h>

#include "text/lang.h"

namespace quillmoor::curl {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Large blocks: progress and the cancel check still run for every one.
constexpr long kBufferBytes = 256 * 1024;

long whole_seconds(std::chrono::milliseconds ms) {
  long s = static_cast<long>((ms.count() + 999) / 1000);
  return s < 1 ? 1 : s;
}

std::string duration_text(std::chrono::milliseconds ms) {
  if (ms.count() % 1000 == 0) return fmt::format("{} s", ms.count() / 1000);
  return fmt::format("{} ms", ms.count());
}

curl_off_t info_time(CURL* handle, CURLINFO what) {
  curl_off_t v = 0;
  curl_easy_getinfo(handle, what, &v);
  return v;
}

}  // namespace

Easy::Easy() {
  global_init();
  handle_ = curl_easy_init();
}

Easy::~Easy() {
  if (handle_) curl_easy_cleanup(handle_);
}

void Easy::reset(const RemoteTimeouts& timeouts, const char* protocol) {
  curl_easy_reset(handle_);
  error_[0] = '\0';
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, protocol);
  curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  // Less than one byte a second for the whole read time-out counts as silence.
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, whole_seconds(timeouts.read));
  curl_easy_setopt(handle_, CURLOPT_SERVER_RESPONSE_TIMEOUT, whole_seconds(timeouts.read));
  curl_easy_setopt(handle_, CURLOPT_BUFFERSIZE, kBufferBytes);
  curl_easy_setopt(handle_, CURLOPT_UPLOAD_BUFFERSIZE, kBufferBytes);
}

CURLcode Easy::perform() {
  error_[0] = '\0';
  return curl_easy_perform(handle_);
}

std::string Easy::error_text(CURLcode code) const {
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

std::string timeout_text(CURL* handle, const RemoteTimeouts& timeouts, bool request_bound) {
  const curl_off_t connected = info_time(handle, CURLINFO_CONNECT_TIME_T);
  const curl_off_t started = info_time(handle, CURLINFO_PRETRANSFER_TIME_T);
  const auto total = std::chrono::microseconds(info_time(handle, CURLINFO_TOTAL_TIME_T));
  if (connected == 0 || (started == 0 && total >= timeouts.connect))
    return fmt::format("{} {} ({})", tr("no connection to the server within", "pas de connexion au serveur en"),
                       duration_text(timeouts.connect), tr("connect time-out", "delai de connexion depasse"));
  if (request_bound && total >= timeouts.request)
    return fmt::format("{} {} ({})",
                       tr("the server did not finish answering within", "le serveur n'a pas fini de repondre en"),
                       duration_text(timeouts.request), tr("request time-out", "delai de requete depasse"));
  return fmt::format("{} {} ({})", tr("the server sent nothing for", "le serveur n'a rien envoye pendant"),
                     duration_text(std::chrono::seconds(whole_seconds(timeouts.read))),
                     tr("read time-out", "delai de lecture depasse"));
}

std::string redact(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

}  // namespace quillmoor::curl

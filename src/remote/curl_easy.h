// The libcurl handle both back-ends build on: one per back-end, so its
// connection (and an FTP login) is reused from one request to the next.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "remote/remote_timeouts.h"
#include "remote/transfer_control.h"

namespace quillmoor::curl {

class Easy {
 public:
  Easy();
  ~Easy();
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;

  bool valid() const { return handle_ != nullptr; }
  CURL* get() const { return handle_; }
  // Back to the settings every request starts from: time-outs, no signals,
  // no redirects, only `protocol`, certificates checked.
  void reset(const RemoteTimeouts& timeouts, const char* protocol);
  // An upload of `bytes`: its size, and an upload buffer no larger than the
  // file needs (a small file's buffer then comes from the heap's free room
  // instead of a fresh mapping libcurl gives back after every request).
  void upload_size(uint64_t bytes);
  // The job's cancel and pause check, asked all along the request (also
  // while the server sends nothing).
  void watch(TransferMeter* meter) { watch_.meter = meter; }
  // Runs the request to its end on the calling thread.
  CURLcode perform();
  // How many times the last perform() waited for the network.
  unsigned waits() const { return waits_; }
  // Whether the last perform() failed because the connection ended early
  // (what a server that dropped an idle connection leaves).
  static bool connection_dropped(CURLcode code);
  // Cuts the connection libcurl keeps after the last request, so that the
  // cleanup says no goodbye (FTP's QUIT) to a server that may not answer.
  void cut_kept_connection();
  // Which wait ran out, when one did.
  std::optional<std::string> timeout_text(CURLcode code, bool request_bound) const;
  // The client's description of the last failure.
  std::string error_text(CURLcode code) const;
  long response_code() const;

  // Every socket the handle has open, kept ones too, and those libcurl has
  // closed while their last bytes were still queued (shut for writing,
  // closed once the peer has them): the bytes an upload has queued are
  // leaving, though libcurl counts them as sent.
  struct Sockets {
    std::vector<curl_socket_t> open, draining;
  };

  struct Watch {
    CURL* handle = nullptr;
    TransferMeter* meter = nullptr;
    Sockets* sockets = nullptr;
    std::chrono::milliseconds read{0};
    std::chrono::steady_clock::time_point last_activity;
    curl_off_t down = 0, up = 0;
    uint64_t unsent = 0;
    bool started = false;
    bool silent_too_long = false;
  };

 private:
  CURL* handle_ = nullptr;
  CURLM* multi_ = nullptr;  // holds the connection between requests
  RemoteTimeouts timeouts_;
  int longest_idle_ms_ = 1;
  unsigned waits_ = 0;
  // The kept connection's socket and both its addresses: its number may
  // go to another socket once libcurl has closed it.
  curl_socket_t kept_socket_ = CURL_SOCKET_BAD;
  std::string kept_addresses_;
  Sockets sockets_;
  Watch watch_;
  char error_[CURL_ERROR_SIZE] = {};
};

class HeaderList {
 public:
  HeaderList() = default;
  ~HeaderList();
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  void add(const std::string& line);
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// What an upload's read callback reads from: the local file through the
// job's cancellable reader, and the local failure that ended it, if any.
struct UploadSource {
  CancellableReader& reader;
  CancelledFlag cancelled;
  std::string local_error;
};
// CURLOPT_READFUNCTION for an UploadSource.
size_t read_upload_source(char* data, size_t size, size_t count, void* user);

// Bytes outside A-Z a-z 0-9 - . _ ~ become %XX (upper-case hex).
std::string percent_encode(std::string_view text);
// A host name that can be put into a URL as it is (bracketed when it is an
// IPv6 address); false for one whose characters would change the URL.
bool host_fits_url(std::string_view host);
std::string url_host(std::string_view host);

// An answer read into memory: past `limit` bytes the transfer stops and
// `too_large` is set (a hostile server could send without end).
struct BoundedBody {
  std::string text;
  uint64_t limit = 0;
  bool too_large = false;
};
// The handle's next answer goes into `body`.
void write_into(CURL* handle, BoundedBody& body);

// Every occurrence of `secret` that is not part of a longer word replaced,
// so that no error text carries it.
std::string redact(std::string text, std::string_view secret);

}  // namespace quillmoor::curl

// The libcurl handle both back-ends build on: one per back-end, so its
// connection (and an FTP login) is reused from one request to the next.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "remote/remote_timeouts.h"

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
  CURLcode perform();
  // The client's description of the last failure.
  std::string error_text(CURLcode code) const;
  long response_code() const;

 private:
  CURL* handle_ = nullptr;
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

// Bytes outside A-Z a-z 0-9 - . _ ~ become %XX (upper-case hex).
std::string percent_encode(std::string_view text);
// A host name that can be put into a URL as it is, bracketed when it is an
// IPv6 address; none for a name whose characters would change the URL.
bool host_fits_url(std::string_view host);
std::string url_host(std::string_view host);

// Which wait ran out, from how far the request got.
std::string timeout_text(CURL* handle, const RemoteTimeouts& timeouts, bool request_bound);
// Every occurrence of `secret` replaced, so that no error text carries it.
std::string redact(std::string text, std::string_view secret);

}  // namespace quillmoor::curl

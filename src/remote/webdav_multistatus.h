// The answer of a PROPFIND (Depth 1): a multistatus body read into rows, and
// the HTTP dates of getlastmodified.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "entries/entry_time.h"
#include "remote/remote_names.h"

namespace quillmoor {

// "Sun, 06 Nov 1994 08:49:37 GMT" (weekday and zone not read, UTC); none
// when a piece does not read, before 1970, or past what a file time holds.
std::optional<FileTime> parse_http_date(std::string_view text);

// One <response> while it is read.
struct WebDavResponse {
  std::string href;
  std::string displayname;
  std::string getlastmodified;
  uint64_t content_length = 0;
  bool collection = false;
};

// Files the text of `element` (local name, lower case) into the response.
void webdav_prop_text(WebDavResponse& response, std::string_view element, std::string_view text);

// The rows of `body`, the answer for the folder `folder_path`, whose own
// response is left out; an XML error fails the whole listing.
std::expected<ServerListing, std::string> parse_multistatus(std::string_view body, std::string_view folder_path);

}  // namespace quillmoor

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

// The first response of a Depth 0 answer is a collection.
std::expected<bool, std::string> multistatus_first_is_collection(std::string_view body);

// A 207 to DELETE, MOVE or COPY names the members that failed: the first
// one's status and address ("HTTP 423 Locked (/dav/a/b.txt)"), or the 207
// itself when the body names none.
std::string multistatus_failure_text(std::string_view body);

}  // namespace quillmoor

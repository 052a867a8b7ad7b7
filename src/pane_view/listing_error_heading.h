// The heading over a folder that could not be listed: what happened, read
// from the error text the listing gave (local system, FTP, SFTP, WebDAV).
#pragma once

#include <string_view>

namespace quillmoor {

enum class ListingErrorKind : unsigned char { AccessRefused, ConnectionLost, NoAnswer, AnswerTooLarge, Other };

ListingErrorKind listing_error_kind(std::string_view error);

// "Access denied" only where access was refused; the others by what happened.
const char* listing_error_heading(std::string_view error);

}  // namespace quillmoor

// Refused HTTP requests as the user sees them: "HTTP 404 Not Found".
#pragma once

#include <string>
#include <string_view>

namespace quillmoor {

// The standard reason phrase; empty for a code that has none.
std::string_view http_reason_phrase(long code);
// "HTTP " + code + " " + reason (just the code when there is no reason).
std::string http_status_text(long code);

}  // namespace quillmoor

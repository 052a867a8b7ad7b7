// The lines of an FTP LIST answer: the Unix form (ls -l), the DOS form and
// the machine-readable facts form, tried in that order on each line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/remote_model.h"
#include "remote/remote_names.h"

namespace quillmoor {

// One line (no line break) as a row; none for a line of no known form.
// `now_unix` decides the year of Unix dates written with a time.
std::optional<RemoteEntry> ftp_list_entry(std::string_view line, int64_t now_unix);

// The whole answer: lines split at LF, decoded as UTF-8 (invalid bytes
// replaced).
ServerListing ftp_parse_listing(std::string_view text, int64_t now_unix);

// Whether the answer has a row for the listed folder itself ("."): what
// "LIST -a" gives on a server that takes the option as ls does.
bool ftp_listing_names_itself(std::string_view text, int64_t now_unix);

}  // namespace quillmoor

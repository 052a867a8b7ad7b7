// What both extraction jobs share: streaming an entry into a new file and
// walking a 7z archive in the order its reader hands entries out.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_io.h"
#include "archive/archive_sevenzip.h"

namespace quillmoor {

// Copies every byte the reader gives into fd and closes it. Read failures
// carry the reader's text, write failures the system's.
template <class Reader>
std::expected<void, std::string> stream_into_file(Reader& reader, UniqueFd fd, std::vector<std::byte>& buf);

enum class EntryVerdict { Continue, Stop };

// What the 7z run hands its handler: the entry, and its data when it has any
// (folders and empty files come without a reader).
using SevenZipHandler =
    std::function<std::expected<EntryVerdict, std::string>(const SevenZipEntryInfo&, SevenZipReader*)>;

struct SevenZipRunEnd {
  bool stopped = false;  // the handler answered Stop
};

// Entries holding data first, in storage order, then those without data
// (folders, empty files), as the 7z format keeps them apart. An error of the
// reader or of the handler ends the run.
std::expected<SevenZipRunEnd, std::string> run_7z_entries(SevenZipReader& reader, const SevenZipHandler& handler);

}  // namespace quillmoor

#include "archive/archive_extract_common_impl.h"

// What both extraction jobs share: streaming an entry into a new file and
// walking a 7z archive in the order its reader hands entries out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_io.h"
#include "archive/archive_safe_write.h"
#include "archive/archive_sevenzip.h"

namespace quillmoor {

struct StreamChecks {
  std::optional<uint64_t> size;     // the entry's declared size, when the reader does not check it
  std::function<bool()> cancelled;  // asked between chunks: a long entry can be cancelled or paused
  std::function<void(uint64_t)> after_chunk;  // bytes written so far (a test seam)
};

enum class StreamEnd { Written, Cancelled };

// Copies every byte the reader gives into the pending file and only then puts
// it in place: damaged, short or long data and a cancel leave the target as
// it was. Read failures carry the reader's text, write failures the system's.
template <class Reader>
std::expected<StreamEnd, std::string> stream_into_file(Reader& reader, PendingFile file, std::vector<std::byte>& buf,
                                                       const StreamChecks& checks = {});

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

// The 7z reader trusts its headers for the length: more or fewer bytes than
// the entry declares is damage.
std::string text_size_mismatch();

}  // namespace quillmoor

#include "archive/archive_extract_common_impl.h"

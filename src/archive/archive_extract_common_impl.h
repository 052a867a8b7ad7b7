// Template bodies of archive_extract_common.h.
#pragma once

#include "archive/archive_kind.h"

namespace quillmoor {

template <class Reader>
std::expected<StreamEnd, std::string> stream_into_file(Reader& reader, PendingFile file, std::vector<std::byte>& buf,
                                                       const StreamChecks& checks) {
  uint64_t written = 0;
  for (;;) {
    // buf must not be empty, because a read of zero bytes is taken as the end of the entry.
    auto n = reader.read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (int err = write_all(file.fd(), std::span<const std::byte>(buf.data(), *n)))
      return std::unexpected(system_error_text(err));
    written += *n;
    // Stops at the first chunk that passes the declared size: with 10 declared and 12 read,
    // nothing more is read and the file is not committed.
    if (checks.size && written > *checks.size) return std::unexpected(text_size_mismatch());
    if (checks.after_chunk) checks.after_chunk(written);
    if (checks.cancelled && checks.cancelled()) return StreamEnd::Cancelled;
  }
  // Only a short entry can fail here, since a long one has already returned inside the loop.
  if (checks.size && written != *checks.size) return std::unexpected(text_size_mismatch());
  if (auto put = file.commit(); !put) return std::unexpected(put.error());
  return StreamEnd::Written;
}

}  // namespace quillmoor

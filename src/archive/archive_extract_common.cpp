/*
 * Walks a 7z archive in two passes: entries with data are handled while the reader stands on them,
 * and the rest are copied aside and handled with a null reader once the reader is exhausted. A
 * Stop or an error in the first pass means the second never starts.
 */
#include "archive/archive_extract_common.h"

namespace quillmoor {

std::expected<SevenZipRunEnd, std::string> run_7z_entries(SevenZipReader& reader, const SevenZipHandler& handler) {
  std::vector<SevenZipEntryInfo> without_data;
  for (;;) {
    auto next = reader.next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    const SevenZipEntryInfo& info = **next;
    if (info.is_dir || info.size == 0) {
      without_data.push_back(info);
      continue;
    }
    auto verdict = handler(info, &reader);
    if (!verdict) return std::unexpected(verdict.error());
    if (*verdict == EntryVerdict::Stop) return SevenZipRunEnd{true};
  }
  for (const SevenZipEntryInfo& info : without_data) {
    auto verdict = handler(info, nullptr);
    if (!verdict) return std::unexpected(verdict.error());
    if (*verdict == EntryVerdict::Stop) return SevenZipRunEnd{true};
  }
  return SevenZipRunEnd{false};
}

std::string text_size_mismatch() { return "entry data does not match its declared size"; }

}  // namespace quillmoor

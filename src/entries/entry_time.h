// Times of listing entries: Windows file times (100-ns ticks since
// 1601-01-01 UTC), the unit every listing, archive and server row shares.
#pragma once

#include <cstdint>
#include <string>

namespace quillmoor {

using FileTime = int64_t;

inline constexpr FileTime kUnixEpochAsFileTime = 116444736000000000LL;

inline FileTime file_time_from_unix(int64_t seconds, uint32_t nanoseconds) {
  return kUnixEpochAsFileTime + seconds * 10'000'000LL + static_cast<int64_t>(nanoseconds / 100);
}

// "dd/mm/yyyy hh:mm" in local time, as details panels show a file time.
std::string format_file_time(FileTime time);

}  // namespace quillmoor

// Template bodies of archive_extract_common.h.
#pragma once

#include <unistd.h>

#include "archive/archive_kind.h"

namespace quillmoor {

template <class Reader>
std::expected<void, std::string> stream_into_file(Reader& reader, UniqueFd fd, std::vector<std::byte>& buf) {
  for (;;) {
    auto n = reader.read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (int err = write_all(fd.get(), std::span<const std::byte>(buf.data(), *n)))
      return std::unexpected(system_error_text(err));
  }
  if (::close(fd.release()) != 0) return std::unexpected(system_error_text(errno));
  return {};
}

}  // namespace quillmoor

/*
 * Resolves the running executable through the /proc/self/exe link and accepts the named file only
 * when it is a regular file in that same folder.
 */
#include "viewers/viewer_dlls.h"

#include <system_error>

namespace quillmoor {

std::optional<std::filesystem::path> locate_viewer_dlls(std::string_view name) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  std::filesystem::path candidate = exe.parent_path() / std::string(name);
  if (!std::filesystem::is_regular_file(candidate, ec)) return std::nullopt;
  return candidate;
}

}  // namespace quillmoor

// Opening a file or folder with the desktop's default handler (xdg-open).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quillmoor::platform {

// Starts xdg-open on `path` with an argv (never a shell), in a session of
// its own, standard streams on /dev/null. Returns once it has started; it is
// reaped in the background. The error is why it could not start.
std::expected<void, std::string> open_with_default_handler(const std::filesystem::path& path);

}  // namespace quillmoor::platform

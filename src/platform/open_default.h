// Opening a file or folder with the desktop's default handler (xdg-open).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace quillmoor::platform {

// Told, on a thread of its own, why the handler gave up after it started
// (its message, else its exit code).
using DefaultHandlerFailed = std::function<void(std::string)>;

// Starts xdg-open on `path` with an argv (never a shell), in a session of its
// own. Returns once it has started; the error is why it could not start. It
// is waited for in the background, and a non-zero exit reaches `failed`.
std::expected<void, std::string> open_with_default_handler(const std::filesystem::path& path,
                                                           DefaultHandlerFailed failed = {});

}  // namespace quillmoor::platform

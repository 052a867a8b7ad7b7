// The per-user key that protects saved passwords: 32 random bytes in a file
// of mode 0600 in the local data folder, made the first time one is saved.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quillmoor {

namespace fs = std::filesystem;

using SecretKey = std::array<uint8_t, 32>;

// <local data folder>/password.key; none without known folders.
std::optional<fs::path> secret_key_path();

// The key, read from its file; with `create`, a missing file is made first.
// None when the file is missing (and not to be made), not ours, not a plain
// file of exactly 32 bytes, or cannot be read or written.
std::optional<SecretKey> load_secret_key(bool create);

}  // namespace quillmoor

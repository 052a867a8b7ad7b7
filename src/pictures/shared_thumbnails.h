// The desktop's shared thumbnail cache (freedesktop.org Thumbnail Managing
// Standard), read only: $XDG_CACHE_HOME/thumbnails/{normal,large}/<md5 of the
// file's URI>.png, trusted only when its Thumb::URI and Thumb::MTime match
// the file. Nothing is ever written there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "pictures/image_thumbnail.h"

namespace quillmoor {

// "file://" + the absolute path with the bytes a URI path may not hold escaped.
std::string thumbnail_file_uri(const std::filesystem::path& absolute_path);
// Lower-case hex MD5 of the URI: the cache file's stem.
std::string thumbnail_cache_stem(const std::string& uri);

// The cached picture of `path` shrunk to fit size x size (never enlarged):
// "normal" (128) first for sizes up to 128, else "large" (256) first.
std::optional<ThumbnailPicture> shared_thumbnail_rgba(const std::filesystem::path& path, uint32_t size);

}  // namespace quillmoor

// What any decoder may take on: the pixel limit of a still picture, the
// memory of an animation, and the check of a declared size against what the
// file can really hold, so a crafted header never buys a huge allocation.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillmoor {

// Pictures above this many pixels are refused before their pixels are allocated.
inline constexpr uint64_t kMaxRasterPixels = 100'000'000;
// Files above this size are not read at all.
inline constexpr uint64_t kMaxRasterFileBytes = uint64_t(1) << 30;
// An animation stops collecting frames once their RGBA pixels pass 768 MiB...
inline constexpr uint64_t kAnimationByteLimit = 805'306'368;
// ...or once it holds this many frames (tiny frames cost more than their pixels).
inline constexpr size_t kAnimationFrameLimit = 20'000;
// A viewer that keeps the frames shrunk decodes at most this many canvas
// pixels in all (canvas area x frames; every frame redraws a whole canvas):
// 2^32, the frames of a 4K (3840 x 2160) animation up to the 517th.
inline constexpr uint64_t kAnimationWorkLimit = uint64_t(1) << 32;
// It shrinks the frames so that all of them fit in kAnimationByteLimit, but
// not below this many pixels (512 x 512); past that, the frames that fit.
inline constexpr uint64_t kAnimationLeastKeptPixels = 262'144;

// True when width x height stays within kMaxRasterPixels (and neither is 0).
bool raster_size_allowed(uint64_t width, uint64_t height);
std::string raster_too_large_text(uint64_t width, uint64_t height);
std::string truncated_image_text();
std::string invalid_image_text(std::string_view format);

// A picture file's bytes, up to kMaxRasterFileBytes; a failure is the
// system's text with its code ("No such file or directory (os error 2)").
std::expected<std::string, std::string> read_picture_bytes(const std::filesystem::path& path);

// The size check every decoder makes before allocating: the pixel limit,
// then `needed` (the least number of file bytes a picture of this size needs
// in this coding) against `available` (the bytes the file really holds).
std::expected<void, std::string> check_declared_size(uint64_t width, uint64_t height, uint64_t needed,
                                                     uint64_t available);

// The least file bytes a compressed picture of `raw_bytes` needs when the
// coding packs at most `ratio` raw bytes into one.
inline uint64_t least_compressed_bytes(uint64_t raw_bytes, uint64_t ratio) { return raw_bytes / ratio; }

}  // namespace quillmoor

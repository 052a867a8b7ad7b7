// The embedded Lucide icon set (white strokes) and its rasteriser: SVG text to
// straight-alpha RGBA pixels. No drawing here; src/app/icons turns these into
// textures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

inline constexpr size_t kLucideIconCount = 108;

struct LucideIcon {
  std::string_view name;
  // "bytes://../vendor/icons/lucide/<name>.svg": the key images are known by.
  std::string_view uri;
  std::span<const unsigned char> svg;
};

// All icons, sorted by name (byte order).
std::span<const LucideIcon> lucide_icons();

// Exact, case-sensitive match on the whole name; nullptr when the name is not
// one of the set.
const LucideIcon* find_lucide_icon(std::string_view name);

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, R G B A, not premultiplied
};

// Renders the SVG scaled to fill width x height. currentColor resolves to white.
std::expected<RgbaImage, std::string> rasterize_svg(std::span<const unsigned char> svg, int width,
                                                    int height);

}  // namespace quillmoor

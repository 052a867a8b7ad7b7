// SVG and SVGZ through librsvg: loading with the file's folder as the base
// for relative references, and rendering at a chosen size.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "pictures/picture.h"

namespace quillmoor {

struct SvgDocument {
  std::shared_ptr<void> handle;  // the RsvgHandle
  double width = 0;              // the document's own size, in pixels
  double height = 0;
};

// What a document librsvg refused shows: the loader's element-limit text, or
// "SVG data parsing failed cause " and the XML parser's own words.
std::string svg_error_text(std::string_view library_text);

std::expected<SvgDocument, std::string> load_svg_tree(const std::filesystem::path& path);
// A W x H straight-alpha RGBA picture of the document, stretched to fill it.
PictureResult rasterize_svg(const SvgDocument& document, uint32_t width, uint32_t height);

// Declared sides above this belong to no real picture (a hostile file says
// 1e30): such a document is drawn from the ratio of its sides alone.
inline constexpr double kSvgLargestSide = 65535.0;
bool svg_size_absurd(const SvgDocument& document);

// Rounded up and saturated to 0..4,294,967,295 (NaN and negatives give 0).
uint32_t svg_side(double value);

}  // namespace quillmoor

// Squarified treemap layout of a disk usage tree, and the colour of a file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "disk_usage/disk_scan.h"

namespace quillmoor {

struct TreemapRect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
  bool contains(float x, float y) const { return x >= min_x && x <= max_x && y >= min_y && y <= max_y; }
};

struct TreemapItem {
  std::vector<size_t> index_path;
  const DiskNode* node = nullptr;
  TreemapRect rect;
  unsigned depth = 0;
};

inline constexpr double kTreemapMinArea = 50.0;

// Appends the node's item and those of its visible descendants, in pre-order.
void layout_disk_treemap(const DiskNode& node, const std::vector<size_t>& index_path, TreemapRect rect,
                         double min_area, std::vector<TreemapItem>& out);

// Writes one rectangle per placed child, rows of the best aspect ratio first.
void squarify_row(std::span<const size_t> order, std::span<const double> areas, TreemapRect free,
                  std::span<TreemapRect> out);

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// A hue from the lower-cased extension; grey without one.
Rgba extension_color(std::string_view file_name);

}  // namespace quillmoor

/*
 * Turns a tree of sizes into nested rectangles with areas in proportion, and derives a repeatable
 * colour from a file extension. layout_disk_treemap emits a node, scales its children's sizes to
 * the room inside it, lets squarify_row place them, then recurses into those at least one unit
 * wide and high. squarify_row keeps the order it is given and does not sort.
 */
#include "disk_usage/treemap.h"

#include <algorithm>
#include <cmath>

#include "text/text_lower.h"

namespace quillmoor {

namespace {

// Worst aspect ratio, long side over short, in a row of areas laid along side; only the largest
// and smallest area can be the extreme. Areas 6 and 6 along side 4 make a row 3 thick with cells 3
// by 2, and the result is 144 / (16 * 6) = 1.5. The smallest area must be above zero.
double worst_ratio(double sum, double largest, double smallest, double side) {
  const double s2 = side * side, sum2 = sum * sum;
  return std::max(s2 * largest / sum2, sum2 / (s2 * smallest));
}

}  // namespace

void squarify_row(std::span<const size_t> order, std::span<const double> areas, TreemapRect free,
                  std::span<TreemapRect> out) {
  size_t next = 0;
  while (next < order.size()) {
    const double w = free.width(), h = free.height();
    // Written as negations so that NaN stops the layout too; entries not yet placed keep the
    // caller's values.
    if (!(w > 0) || !(h > 0)) return;
    const double side = std::min(w, h);
    size_t end = next + 1;
    double sum = areas[order[next]], largest = sum, smallest = sum;
    double worst = worst_ratio(sum, largest, smallest, side);
    while (end < order.size()) {
      const double a = areas[order[end]];
      const double s = sum + a, hi = std::max(largest, a), lo = std::min(smallest, a);
      const double with = worst_ratio(s, hi, lo, side);
      // A row closes at the first area that makes it worse. In a 6 by 4 rectangle with areas 6, 6,
      // 4 the worst ratio goes 2.67, 1.5, then 4, so the third area starts the next row.
      if (with > worst) break;
      sum = s;
      largest = hi;
      smallest = lo;
      worst = with;
      ++end;
    }
    const double thickness = sum / side;
    if (w > h) {
      // The clamp keeps rounding from pushing the strip past the free rectangle.
      const float col = static_cast<float>(std::max(0.0, std::min(thickness, w)));
      float y = free.min_y;
      for (size_t i = next; i < end; ++i) {
        const float share = static_cast<float>(areas[order[i]] / sum);
        const float height = share * static_cast<float>(h);
        out[order[i]] = TreemapRect{free.min_x, y, free.min_x + col, y + height};
        y += height;
      }
      free.min_x += col;
    } else {
      const float strip = static_cast<float>(std::max(0.0, std::min(thickness, h)));
      float x = free.min_x;
      for (size_t i = next; i < end; ++i) {
        const float share = static_cast<float>(areas[order[i]] / sum);
        const float width = share * static_cast<float>(w);
        out[order[i]] = TreemapRect{x, free.min_y, x + width, free.min_y + strip};
        x += width;
      }
      free.min_y += strip;
    }
    next = end;
  }
}

void layout_disk_treemap(const DiskNode& node, const std::vector<size_t>& index_path, TreemapRect rect,
                         double min_area, std::vector<TreemapItem>& out) {
  // The item points into the tree, so the tree must outlive the list and stay unmodified.
  out.push_back(TreemapItem{index_path, &node, rect, static_cast<unsigned>(index_path.size())});
  if (!node.is_dir || node.children.empty()) return;
  if (static_cast<double>(rect.width()) * rect.height() < min_area) return;
  TreemapRect inner = rect;
  // Only the root fills its whole rectangle. A folder 2 units wide ends up with an inner width of
  // -1, fails the test below and shows no children.
  if (!index_path.empty()) {
    inner.min_x += 1.5f;
    inner.min_y += 1.5f;
    inner.max_x -= 1.5f;
    inner.max_y -= 1.5f;
  }
  const size_t n = node.children.size();
  // Children that are never placed, such as those of size zero, keep these empty rectangles and
  // are dropped by the one-unit test.
  std::vector<TreemapRect> rects(n, TreemapRect{inner.min_x, inner.min_y, inner.min_x, inner.min_y});
  double total = 0;
  for (const DiskNode& child : node.children) total += static_cast<double>(child.size);
  const double w = inner.width(), h = inner.height();
  if (w > 0 && h > 0 && total > 0) {
    std::vector<double> areas(n);
    std::vector<size_t> order;
    order.reserve(n);
    // Makes the areas add up to the inner rectangle: sizes 300 and 100 in 20 by 10 give a scale of
    // 0.5 and areas 150 and 50.
    const double scale = w * h / total;
    for (size_t i = 0; i < n; ++i) {
      areas[i] = static_cast<double>(node.children[i].size) * scale;
      if (areas[i] > 0) order.push_back(i);
    }
    squarify_row(order, areas, inner, rects);
  }
  std::vector<size_t> child_path = index_path;
  child_path.push_back(0);
  for (size_t i = 0; i < n; ++i) {
    if (rects[i].width() < 1.0f || rects[i].height() < 1.0f) continue;
    child_path.back() = i;
    layout_disk_treemap(node.children[i], child_path, rects[i], min_area, out);
  }
}

Rgba extension_color(std::string_view file_name) {
  const Rgba grey{130, 132, 140, 255};
  const size_t slash = file_name.rfind('/');
  if (slash != std::string_view::npos) file_name = file_name.substr(slash + 1);
  if (file_name.empty() || file_name == "..") return grey;
  const size_t dot = file_name.rfind('.');
  // A leading dot does not start an extension, so ".profile" and "name." are both grey.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == file_name.size()) return grey;
  const std::string ext = lower_text(file_name.substr(dot + 1));
  uint32_t hash = 2166136261u;
  for (unsigned char c : ext) {
    hash ^= c;
    hash *= 16777619u;
  }
  // The hash picks a hue in degrees, and q is its sixth of the colour wheel. Hue 90 gives q = 1.5,
  // x = 0.242 and, once the offset is added, the colour 163, 224, 101.
  const float q = static_cast<float>(hash % 360) / 60.0f;
  const float c = 0.484f;
  const float x = (1.0f - std::fabs(std::fmod(q, 2.0f) - 1.0f)) * 0.484f;
  float r = 0, g = 0, b = 0;
  switch (static_cast<int>(q)) {
    case 0: r = c; g = x; break;
    case 1: r = x; g = c; break;
    case 2: g = c; b = x; break;
    case 3: g = x; b = c; break;
    case 4: r = x; b = c; break;
    default: r = c; b = x; break;
  }
  auto channel = [](float part) {
    return static_cast<uint8_t>(std::clamp(std::lround((part + 0.396f) * 255.0f), 0L, 255L));
  };
  return Rgba{channel(r), channel(g), channel(b), 255};
}

}  // namespace quillmoor

#include "pictures/triangle_resize.h"

#include <algorithm>
#include <cmath>

namespace quillmoor {

namespace {

// The source pixels one output pixel draws from, and their weights (sum 1).
struct Taps {
  uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> taps_for(uint32_t in, uint32_t out) {
  const double scale = double(out) / double(in);
  const double radius = scale < 1 ? 1 / scale : 1;
  std::vector<Taps> all(out);
  for (uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) / scale;  // pixel i spans [i, i + 1)
    const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(centre - radius)));
    const int64_t hi = std::min<int64_t>(int64_t(in) - 1, int64_t(std::ceil(centre + radius)));
    Taps& t = all[o];
    t.first = uint32_t(lo);
    double sum = 0;
    std::vector<double> w;
    for (int64_t i = lo; i <= hi; ++i) {
      double v = std::max(0.0, 1 - std::abs((i + 0.5 - centre) / radius));
      w.push_back(v);
      sum += v;
    }
    if (sum <= 0) {  // cannot happen for a shrink; keep the nearest pixel
      t.first = uint32_t(std::clamp<int64_t>(int64_t(centre), 0, int64_t(in) - 1));
      t.weights = {1.0f};
      continue;
    }
    for (double v : w) t.weights.push_back(float(v / sum));
  }
  return all;
}

uint8_t to_byte(float v) { return uint8_t(std::clamp(std::lround(v), 0l, 255l)); }

}  // namespace

std::vector<uint8_t> resize_rgba_triangle(const uint8_t* src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  const std::vector<Taps> across = taps_for(sw, dw);
  const std::vector<Taps> down = taps_for(sh, dh);
  // Horizontal pass into alpha-weighted floats: r*a, g*a, b*a, a.
  std::vector<float> mid(size_t(sh) * dw * 4);
  for (uint32_t y = 0; y < sh; ++y) {
    const uint8_t* row = src + size_t(y) * sw * 4;
    float* out = &mid[size_t(y) * dw * 4];
    for (uint32_t x = 0; x < dw; ++x) {
      const Taps& t = across[x];
      float r = 0, g = 0, b = 0, a = 0;
      const uint8_t* p = row + size_t(t.first) * 4;
      for (float w : t.weights) {
        const float wa = w * p[3];
        r += wa * p[0];
        g += wa * p[1];
        b += wa * p[2];
        a += wa;
        p += 4;
      }
      out[x * 4] = r;
      out[x * 4 + 1] = g;
      out[x * 4 + 2] = b;
      out[x * 4 + 3] = a;
    }
  }
  // Vertical pass, back to straight alpha.
  std::vector<uint8_t> result(size_t(dw) * dh * 4);
  std::vector<float> acc(size_t(dw) * 4);
  for (uint32_t y = 0; y < dh; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Taps& t = down[y];
    for (size_t k = 0; k < t.weights.size(); ++k) {
      const float w = t.weights[k];
      const float* line = &mid[size_t(t.first + k) * dw * 4];
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += w * line[i];
    }
    uint8_t* out = &result[size_t(y) * dw * 4];
    for (uint32_t x = 0; x < dw; ++x) {
      const float a = acc[x * 4 + 3];
      if (a <= 0) continue;  // fully transparent stays 0, 0, 0, 0
      for (int c = 0; c < 3; ++c) out[x * 4 + c] = to_byte(acc[x * 4 + c] / a);
      out[x * 4 + 3] = to_byte(a);
    }
  }
  return result;
}

}  // namespace quillmoor

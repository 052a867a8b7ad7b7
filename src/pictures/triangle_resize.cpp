/*
 * Works out once, for each output column and row, which run of source pixels feeds it and with
 * what weights, then applies those runs in two passes: across into a float buffer, then down into
 * bytes. A whole shrink and a partial update go through the same passes and differ only in the
 * output range they ask for, so both give the same bytes for a pixel. The taps stay unchanged
 * after construction, and the pixels remain the caller's.
 */
#include "pictures/triangle_resize.h"

#include <algorithm>
#include <cmath>

namespace quillmoor {

namespace {

using Taps = TriangleShrink::Taps;

// The source pixels each output pixel draws from, and their weights (sum 1).
std::vector<Taps> taps_for(uint32_t in, uint32_t out) {
  // For 4 pixels shrunk to 2, scale is 0.5 and radius 2. Output 0 is centred at 1, and source
  // pixels 0 to 3 get 0.75, 0.75, 0.25 and 0, which become 3/7, 3/7, 1/7 and 0 after the division
  // by their sum.
  const double scale = double(out) / double(in);
  const double radius = scale < 1 ? 1 / scale : 1;
  std::vector<Taps> all(out);
  for (uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) / scale;  // pixel i spans [i, i + 1)
    // At the borders the run is cut to the picture. Dividing by the sum of what is left keeps the
    // weights adding up to 1, so edges do not lose brightness or alpha.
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

// Rounds to nearest, then clamps, since float sums can land slightly outside 0..255 and a plain
// cast would wrap.
uint8_t to_byte(float v) { return uint8_t(std::clamp(std::lround(v), 0l, 255l)); }

}  // namespace

std::vector<uint8_t> resize_rgba_triangle(const uint8_t* src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  return TriangleShrink(sw, sh, dw, dh).shrink(src);
}

TriangleShrink::TriangleShrink(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh)
    : sw_(sw), sh_(sh), dw_(dw), dh_(dh), across_(taps_for(sw, dw)), down_(taps_for(sh, dh)) {}

std::vector<uint8_t> TriangleShrink::shrink(const uint8_t* src) const {
  std::vector<uint8_t> result(size_t(dw_) * dh_ * 4);
  work_out(src, result.data(), 0, dw_, 0, dh_);
  return result;
}

void TriangleShrink::update(const uint8_t* src, uint8_t* dst, PixelRect changed) const {
  // The rectangle is clipped to the source, with its far edge added in 64 bits so that a large
  // width cannot wrap round to a small one. A rectangle wholly outside leaves dst untouched.
  const uint32_t x0 = std::min(changed.x, sw_), x1 = uint32_t(std::min<uint64_t>(uint64_t(changed.x) + changed.width, sw_));
  const uint32_t y0 = std::min(changed.y, sh_), y1 = uint32_t(std::min<uint64_t>(uint64_t(changed.y) + changed.height, sh_));
  if (x0 >= x1 || y0 >= y1) return;
  auto [ox0, ox1] = reached(across_, x0, x1);
  auto [oy0, oy1] = reached(down_, y0, y1);
  work_out(src, dst, ox0, ox1, oy0, oy1);
}

// Both loops rely on the starts and ends of the runs never moving backwards. For 4 pixels shrunk
// to 2, the runs are [0, 4) and [1, 4): a change in source pixel 0 alone gives {0, 1}, a change in
// pixel 3 gives {0, 2}.
std::pair<uint32_t, uint32_t> TriangleShrink::reached(const std::vector<Taps>& taps, uint32_t from, uint32_t to) {
  // Taps move forward with the output pixel: the first and last that overlap.
  uint32_t lo = 0;
  while (lo < taps.size() && taps[lo].first + taps[lo].weights.size() <= from) ++lo;
  uint32_t hi = lo;
  while (hi < taps.size() && taps[hi].first < to) ++hi;
  return {lo, hi};
}

void TriangleShrink::work_out(const uint8_t* src, uint8_t* dst, uint32_t ox0, uint32_t ox1, uint32_t oy0,
                              uint32_t oy1) const {
  if (ox0 >= ox1 || oy0 >= oy1) return;
  const uint32_t cols = ox1 - ox0;
  // The source rows the output rows draw from.
  const uint32_t ry0 = down_[oy0].first;
  // The last output row's run reaches furthest, so its end bounds the rows needed. Only these rows
  // are filtered across, which is what makes a small update cheap.
  const uint32_t ry1 = down_[oy1 - 1].first + uint32_t(down_[oy1 - 1].weights.size());
  // The source columns the output columns draw from.
  const uint32_t rx0 = across_[ox0].first;
  const uint32_t rx1 = across_[ox1 - 1].first + uint32_t(across_[ox1 - 1].weights.size());
  // Horizontal pass into alpha-weighted floats: r*a, g*a, b*a, a, each
  // source row weighted once before its taps are summed.
  std::vector<float> mid(size_t(ry1 - ry0) * cols * 4);
  std::vector<float> weighted(size_t(rx1 - rx0) * 4);
  for (uint32_t y = ry0; y < ry1; ++y) {
    const uint8_t* p = src + (size_t(y) * sw_ + rx0) * 4;
    for (size_t i = 0; i < weighted.size(); i += 4, p += 4) {
      const float a = p[3];
      weighted[i] = p[0] * a;
      weighted[i + 1] = p[1] * a;
      weighted[i + 2] = p[2] * a;
      weighted[i + 3] = a;
    }
    float* out = &mid[size_t(y - ry0) * cols * 4];
    for (uint32_t x = ox0; x < ox1; ++x) {
      const Taps& t = across_[x];
      float r = 0, g = 0, b = 0, a = 0;
      // The weighted row starts at source column rx0, so the tap's absolute column is shifted by
      // it. The same is done with ry0 for the rows of mid.
      const float* q = &weighted[size_t(t.first - rx0) * 4];
      for (float w : t.weights) {
        r += w * q[0];
        g += w * q[1];
        b += w * q[2];
        a += w * q[3];
        q += 4;
      }
      float* o = out + size_t(x - ox0) * 4;
      o[0] = r;
      o[1] = g;
      o[2] = b;
      o[3] = a;
    }
  }
  // Vertical pass, back to straight alpha.
  std::vector<float> acc(size_t(cols) * 4);
  for (uint32_t y = oy0; y < oy1; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Taps& t = down_[y];
    for (size_t k = 0; k < t.weights.size(); ++k) {
      const float w = t.weights[k];
      // The restrict promise holds because mid and acc are separate buffers; it lets the loop
      // below be vectorised.
      const float* __restrict line = &mid[size_t(t.first + k - ry0) * cols * 4];
      float* __restrict sum = acc.data();
      for (size_t i = 0, n = acc.size(); i < n; ++i) sum[i] += w * line[i];
    }
    uint8_t* out = dst + (size_t(y) * dw_ + ox0) * 4;
    for (uint32_t x = 0; x < cols; ++x) {
      const float a = acc[x * 4 + 3];
      uint8_t* o = out + size_t(x) * 4;
      if (a <= 0) {  // fully transparent stays 0, 0, 0, 0
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      // Dividing by the summed alpha undoes the weighting. Half opaque red and half transparent
      // gives r = 32512.5 and a = 127.5: red comes out as 255, not 128, and alpha as 128.
      for (int c = 0; c < 3; ++c) o[c] = to_byte(acc[x * 4 + c] / a);
      o[3] = to_byte(a);
    }
  }
}

}  // namespace quillmoor

#include "pictures/lanczos_resize.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quillmoor {

namespace {

double sinc(double x) {
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0; }

struct Taps {
  uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> taps_for(uint32_t in, uint32_t out) {
  const double ratio = double(in) / out;
  const double scale = std::max(ratio, 1.0);
  const double support = 3 * scale;
  std::vector<Taps> all(out);
  for (uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * ratio;
    const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(centre - support)));
    const int64_t hi = std::min<int64_t>(int64_t(in), int64_t(std::ceil(centre + support)));
    Taps& t = all[o];
    t.first = uint32_t(lo);
    double sum = 0;
    std::vector<double> w;
    for (int64_t i = lo; i < hi; ++i) {
      const double v = lanczos3((i + 0.5 - centre) / scale);
      w.push_back(v);
      sum += v;
    }
    if (w.empty() || sum == 0) {
      t.first = uint32_t(std::clamp<int64_t>(int64_t(centre), 0, int64_t(in) - 1));
      t.weights = {1.0f};
      continue;
    }
    for (double v : w) t.weights.push_back(float(v / sum));
  }
  return all;
}

template <class T>
T from_float(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    constexpr float top = float(std::numeric_limits<T>::max());
    return T(std::clamp(std::lround(v), 0l, long(top)));
  }
}

template <class T>
std::vector<uint8_t> resize(const Picture& src, uint32_t dw, uint32_t dh) {
  const uint32_t ch = layout_channels(src.layout);
  const uint32_t sw = src.width, sh = src.height;
  const auto across = taps_for(sw, dw);
  const auto down = taps_for(sh, dh);
  const T* in = reinterpret_cast<const T*>(src.data.data());
  std::vector<float> mid(size_t(sh) * dw * ch);
  for (uint32_t y = 0; y < sh; ++y) {
    const T* row = in + size_t(y) * sw * ch;
    float* out = &mid[size_t(y) * dw * ch];
    for (uint32_t x = 0; x < dw; ++x) {
      const Taps& t = across[x];
      float acc[4] = {0, 0, 0, 0};
      const T* p = row + size_t(t.first) * ch;
      for (float w : t.weights) {
        for (uint32_t c = 0; c < ch; ++c) acc[c] += w * float(p[c]);
        p += ch;
      }
      for (uint32_t c = 0; c < ch; ++c) out[x * ch + c] = acc[c];
    }
  }
  std::vector<uint8_t> bytes(size_t(dw) * dh * ch * sizeof(T));
  T* result = reinterpret_cast<T*>(bytes.data());
  std::vector<float> acc(size_t(dw) * ch);
  for (uint32_t y = 0; y < dh; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Taps& t = down[y];
    for (size_t k = 0; k < t.weights.size(); ++k) {
      const float w = t.weights[k];
      const float* line = &mid[size_t(t.first + k) * dw * ch];
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += w * line[i];
    }
    T* out = result + size_t(y) * dw * ch;
    for (size_t i = 0; i < acc.size(); ++i) out[i] = from_float<T>(acc[i]);
  }
  return bytes;
}

}  // namespace

Picture resize_lanczos3(const Picture& source, uint32_t width, uint32_t height) {
  Picture out{std::max(width, 1u), std::max(height, 1u), source.layout, {}};
  switch (layout_sample_bytes(source.layout)) {
    case 1: out.data = resize<uint8_t>(source, out.width, out.height); break;
    case 2: out.data = resize<uint16_t>(source, out.width, out.height); break;
    default: out.data = resize<float>(source, out.width, out.height); break;
  }
  return out;
}

}  // namespace quillmoor

/*
 * Resizes a picture with a separable Lanczos filter. The weights of each output column and row are
 * worked out first, then both passes run together: source rows are filtered to the new width as
 * floats and summed into output rows by the vertical weights. Bands of output rows may go to
 * several threads, which share the weights and the source read-only and write separate rows of the
 * result. The layout's sample size picks the template instance.
 */
#include "pictures/lanczos_resize.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <numbers>
#include <thread>
#include <vector>

namespace quillmoor {

namespace {

double sinc(double x) {
  // The limit at 0; dividing would give 0 / 0, a NaN that spoils the whole sum.
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0; }

// The source samples behind one output sample: weights[k] belongs to source index first + k.
struct Taps {
  uint32_t first = 0;
  std::vector<float> weights;
};

// Output centres are mapped to source coordinates, pixel centres lying at .5. For in = 8 and out =
// 4, ratio and scale are 2 and support is 6; output 0 has its centre at 1, so its range -5 to 7 is
// cut to sources 0 to 6.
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
    // Dividing by the sum keeps flat areas at their value, also at the borders where part of the
    // filter is cut off.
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
    // The filter has negative lobes, so sums can leave the sample range: in 8 bits 260.4 becomes
    // 255 and -3.2 becomes 0. Float samples skip this and keep their overshoot.
    return T(std::clamp(std::lround(v), 0l, long(top)));
  }
}

// Rows [0, n) split over the cores for a large picture; small ones stay on
// the calling thread (a thread costs more than they do).
template <class F>
void for_rows(uint32_t n, uint64_t work, F&& rows) {
  constexpr uint64_t kWorkPerThread = 4'000'000;
  const uint32_t cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
  // One part per 4 million units of work, so 10 million gives 2, within the core count and the row
  // count. n must be at least 1, or the upper bound falls below the lower.
  const uint32_t parts = uint32_t(std::clamp<uint64_t>(work / kWorkPerThread, 1, std::min<uint64_t>(cores, n)));
  if (parts <= 1) {
    rows(0u, n);
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  // Rounded up so that the bands cover every row. The last ones may be empty: n = 5 in 4 parts
  // gives a step of 2 and nothing for the fourth, hence the a < b test.
  const uint32_t step = (n + parts - 1) / parts;
  try {
    for (uint32_t p = 1; p < parts; ++p) {
      const uint32_t a = std::min(n, p * step), b = std::min(n, a + step);
      if (a < b) threads.emplace_back([&rows, a, b] { rows(a, b); });
    }
  } catch (const std::system_error&) {
    // No more threads: the rest of the rows run here.
    const uint32_t done_to = std::min(n, uint32_t(threads.size() + 1) * step);
    // Threads start in band order, so those running cover rows from step up to done_to; this
    // thread takes the first band and the tail.
    rows(0u, std::min(n, step));
    rows(done_to, n);
    for (auto& t : threads) t.join();
    return;
  }
  rows(0u, std::min(n, step));
  for (auto& t : threads) t.join();
}

template <class T>
void filter_row_across(const T* row, const std::vector<Taps>& across, uint32_t ch, float* out) {
  for (size_t x = 0; x < across.size(); ++x) {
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

// Both passes row by row: each output row filters down over the source rows
// it needs, each filtered across once into a small window of rows, so no
// intermediate picture is ever held. Output rows are split over the cores.
template <class T>
std::vector<uint8_t> resize(const Picture& src, uint32_t dw, uint32_t dh) {
  const uint32_t ch = layout_channels(src.layout);
  const uint32_t sw = src.width, sh = src.height;
  const auto across = taps_for(sw, dw);
  const auto down = taps_for(sh, dh);
  const T* in = reinterpret_cast<const T*>(src.data.data());
  std::vector<uint8_t> bytes(size_t(dw) * dh * ch * sizeof(T));
  T* result = reinterpret_cast<T*>(bytes.data());
  const size_t row_floats = size_t(dw) * ch;
  // Roughly the multiply-adds of both passes. The middle entries are used because those at the
  // borders may be cut short.
  const uint64_t work = (uint64_t(sh) * across[dw / 2].weights.size() + uint64_t(dh) * down[dh / 2].weights.size()) * row_floats;
  for_rows(dh, work, [&](uint32_t y0, uint32_t y1) {
    // Filtered source rows by index, kept while later output rows need them.
    std::vector<std::pair<uint32_t, std::vector<float>>> window;
    std::vector<float> acc(row_floats);
    for (uint32_t y = y0; y < y1; ++y) {
      const Taps& t = down[y];
      const uint32_t first = t.first, last = t.first + uint32_t(t.weights.size());
      // Each band has its own window, so threads share no filtered rows and those near a band's
      // edge may be filtered twice. Dropping rows above the current range keeps the window about
      // as long as the vertical filter.
      std::erase_if(window, [&](const auto& r) { return r.first < first; });
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (uint32_t sy = first; sy < last; ++sy) {
        auto it = std::find_if(window.begin(), window.end(), [&](const auto& r) { return r.first == sy; });
        if (it == window.end()) {
          std::vector<float> row(row_floats);
          filter_row_across(in + size_t(sy) * sw * ch, across, ch, row.data());
          window.emplace_back(sy, std::move(row));
          // Taken again because emplace_back may have moved the window's storage.
          it = std::prev(window.end());
        }
        const float w = t.weights[sy - first];
        const float* line = it->second.data();
        for (size_t i = 0; i < row_floats; ++i) acc[i] += w * line[i];
      }
      T* out = result + size_t(y) * row_floats;
      for (size_t i = 0; i < row_floats; ++i) out[i] = from_float<T>(acc[i]);
    }
  });
  return bytes;
}

}  // namespace

// A side of 0 is raised to 1, which the division by out and the row split rely on. The source
// itself must have at least one pixel.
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

// A 4000 x 3000 JPEG made into a 420-pixel thumbnail (what the quick preview
// asks for), and the cost of a full decode and of a full-size triangle shrink
// (the path of formats that cannot shrink while decoding).
#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <cmath>
#include <vector>

#include "pictures/image_thumbnail.h"
#include "panes_bench_util.h"
#include "pictures/raster_decoders.h"
#include "pictures/triangle_resize.h"

namespace fs = std::filesystem;
using namespace quillmoor;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// Smooth shading with fine detail, roughly what a photo costs the decoder.
fs::path big_jpeg() {
  static fs::path path = [] {
    fs::path dir = panes_bench::data_root() / "thumbnail";
    fs::create_directories(dir);
    fs::path p = dir / "photo-4000x3000.jpg";
    if (fs::exists(p)) return p;
    std::vector<uint8_t> px(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* q = &px[(size_t(y) * kWidth + x) * 3];
        q[0] = uint8_t(x * 255 / kWidth);
        q[1] = uint8_t(y * 255 / kHeight);
        q[2] = uint8_t(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.07));
      }
    stbi_write_jpg(p.c_str(), kWidth, kHeight, 3, px.data(), 90);
    return p;
  }();
  return path;
}

void BM_JpegThumbnail420(benchmark::State& state) {
  fs::path p = big_jpeg();
  for (auto _ : state) {
    auto t = image_thumbnail_rgba(p, 420);
    if (!t || t->width != 420) state.SkipWithError("no thumbnail");
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_JpegThumbnail420)->Unit(benchmark::kMillisecond);

void BM_JpegFullDecode(benchmark::State& state) {
  fs::path p = big_jpeg();
  for (auto _ : state) {
    auto image = decode_raster_as(p, RasterFormat::Jpeg);
    if (!image) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_JpegFullDecode)->Unit(benchmark::kMillisecond);

void BM_FullTriangleShrink(benchmark::State& state) {
  auto image = decode_raster_as(big_jpeg(), RasterFormat::Jpeg);
  for (auto _ : state) {
    auto out = resize_rgba_triangle(image->pixels.data(), kWidth, kHeight, 420, 315);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FullTriangleShrink)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

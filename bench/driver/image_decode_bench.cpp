// Command-line driver for bench/image_decode_vs_tools.sh: decodes FILE the
// way the image viewer does and writes the first frame to standard output as
// a binary PPM, so that it does the same work as `djpeg` and `convert ... ppm:-`.
//   image_decode_bench FILE            one decode, the PPM on stdout: the pixels as
//                                      the codec gives them (RGB for a colour JPEG,
//                                      as djpeg writes them), RGBA converted otherwise
//   image_decode_bench --repeat N FILE N decodes in one process, the best in ms on stdout
//   image_decode_bench --fit SIDE FILE the image viewer's first picture in a SIDE x SIDE view
//                                      (a large JPEG decodes scaled), as a PPM
// Exits 1 with the decoder's error on stderr when the file does not decode.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pictures/image_decode.h"

namespace {

int write_ppm(const quillmoor::ImageFrame& f) {
  std::printf("P6\n%u %u\n255\n", f.width, f.height);
  std::vector<unsigned char> row(size_t(f.width) * 3);
  for (uint32_t y = 0; y < f.height; ++y) {
    const unsigned char* src = &f.pixels[size_t(y) * f.width * 4];
    for (uint32_t x = 0; x < f.width; ++x) std::memcpy(&row[size_t(x) * 3], src + size_t(x) * 4, 3);
    std::fwrite(row.data(), 1, row.size(), stdout);
  }
  return 0;
}

// A picture whose codec gave 8-bit RGB or grey is written as it is.
bool write_plain(const quillmoor::Picture& p) {
  const bool rgb = p.layout == quillmoor::PixelLayout::Rgb8, grey = p.layout == quillmoor::PixelLayout::L8;
  if (!rgb && !grey) return false;
  std::printf("P%c\n%u %u\n255\n", rgb ? '6' : '5', p.width, p.height);
  std::fwrite(p.data.data(), 1, p.data.size(), stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 0;
  uint32_t fit = 0;
  if (argc == 4 && std::strcmp(argv[1], "--fit") == 0) {
    fit = uint32_t(std::atoi(argv[2]));
  } else if (argc == 4 && std::strcmp(argv[1], "--repeat") == 0) {
    repeat = std::atoi(argv[2]);
    // A viewer stepping through photos reuses its freed pixel memory; keep
    // the allocator from handing it back to the system between decodes.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  } else if (argc != 2) {
    std::fprintf(stderr, "usage: image_decode_bench [--repeat N | --fit SIDE] FILE\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  if (repeat == 0 && fit == 0) {
    auto raster = quillmoor::decode_raster_image(path);
    if (raster && write_plain(raster->picture)) return 0;
  }
  double best = 1e30;
  for (int i = 0; i < std::max(repeat, 1); ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto decoded = quillmoor::decode_image_file(path, 4096, fit);
    const auto t1 = std::chrono::steady_clock::now();
    if (!decoded) {
      std::fprintf(stderr, "%s\n", decoded.error().c_str());
      return 1;
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    if (repeat == 0) return write_ppm(decoded->frames.front());
  }
  std::printf("%.1f\n", best);
  return 0;
}

// Command-line driver for bench/image_decode_vs_tools.sh: decodes FILE the
// way the image viewer does and writes the first frame to standard output as
// a binary PPM, so that it does the same work as `djpeg` and `convert ... ppm:-`.
//   image_decode_bench FILE
// Exits 1 with the decoder's error on stderr when the file does not decode.
#include <cstdio>
#include <vector>

#include "pictures/image_decode.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: image_decode_bench FILE\n");
    return 2;
  }
  auto decoded = quillmoor::decode_image_file(argv[1], 4096);
  if (!decoded) {
    std::fprintf(stderr, "%s\n", decoded.error().c_str());
    return 1;
  }
  const quillmoor::ImageFrame& f = decoded->frames.front();
  std::vector<unsigned char> rgb(size_t(f.width) * f.height * 3);
  for (size_t i = 0, n = size_t(f.width) * f.height; i < n; ++i)
    for (int c = 0; c < 3; ++c) rgb[i * 3 + size_t(c)] = f.pixels[i * 4 + size_t(c)];
  std::printf("P6\n%u %u\n255\n", f.width, f.height);
  std::fwrite(rgb.data(), 1, rgb.size(), stdout);
  return 0;
}

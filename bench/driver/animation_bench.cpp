// Command-line driver for bench/animation_bounds.sh: the image viewer's
// decode job and the thumbnail renderer on one animation, with the time,
// the frames kept and the process's peak memory.
//   animation_bench make DIR      writes the animations the script measures
//   animation_bench viewer FILE   decode_for_viewer as the viewer calls it (limit 16384, view 2048):
//                                 the first picture, then an animation's frames as a second decode
//   animation_bench thumb FILE    image_thumbnail_rgba at 256
#include <gif_lib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../tests/support/hostile_animations.h"
#include "../../tests/support/peak_memory.h"
#include "pictures/image_thumbnail.h"
#include "viewers/image_loading.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A 3840 x 2160 GIF of `frames` frames, each redrawing a full-width band of
// 540 rows a little further down, as a screen recording would: a real 4K
// animation, with work to decode in every frame.
bool write_4k_gif(const fs::path& path, int frames) {
  constexpr int kW = 3840, kH = 2160, kBand = 540;
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {GifByteType(i), GifByteType(255 - i), GifByteType((i * 7) & 255)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, kW, kH, 8, 0, map) != GIF_ERROR;
  std::vector<GifPixelType> line(kW);
  for (int f = 0; ok && f < frames; ++f) {
    const bool first = f == 0;
    const int top = first ? 0 : (f * 37) % (kH - kBand), rows = first ? kH : kBand;
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 4, NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_ERROR &&
         EGifPutImageDesc(gif, 0, top, kW, rows, false, nullptr) != GIF_ERROR;
    for (int y = 0; ok && y < rows; ++y) {
      for (int x = 0; x < kW; ++x) line[size_t(x)] = GifPixelType((x / 8 + (top + y) / 8 + f * 5) & 255);
      ok = EGifPutLine(gif, line.data(), kW) != GIF_ERROR;
    }
  }
  GifFreeMapObject(map);
  return EGifCloseFile(gif, &error) != GIF_ERROR && ok;
}

long peak_kib() { return long(qmtest::resident_high_water() / 1024); }

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: animation_bench make DIR | viewer FILE | thumb FILE\n");
    return 2;
  }
  const std::string what = argv[1];
  const fs::path path = argv[2];
  if (what == "make") {
    fs::create_directories(path);
    write(path / "hostile-2.webp", qmtest::hostile_webp(720652, 9, 2));
    write(path / "hostile-400.webp", qmtest::hostile_webp(720652, 9, 400));
    write(path / "hostile-1000.gif", qmtest::hostile_gif(65535, 99, 1000));
    write(path / "hostile-100mp.gif", qmtest::hostile_gif(10000, 10000, 2000));
    return write_4k_gif(path / "real-4k-300.gif", 300) ? 0 : 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  if (what == "viewer") {
    auto d = quillmoor::decode_for_viewer(path, 16384, 2048);
    for (const char* stage : {"first picture", "every frame"}) {
      const double ms = ms_since(t0);
      if (!d) {
        std::printf("%s %s: %.0f ms, error %s, peak %ld KiB\n", path.filename().c_str(), stage, ms, d.error().c_str(),
                    peak_kib());
        return 1;
      }
      uint64_t bytes = 0;
      for (const auto& f : d->frames) bytes += f.rgba.size();
      std::printf("%s %s: %.0f ms, %zu frames of %ux%u (%llu MB kept), reduced %d, peak %ld KiB\n",
                  path.filename().c_str(), stage, ms, d->frames.size(), d->frames.front().width,
                  d->frames.front().height, static_cast<unsigned long long>(bytes / 1000000), int(d->reduced),
                  peak_kib());
      if (!d->first_frame_only) return 0;
      d = quillmoor::decode_for_viewer(path, 16384, 0);  // as the viewer asks next
    }
    return 0;
  }
  if (what == "thumb") {
    auto t = quillmoor::image_thumbnail_rgba(path, 256);
    std::printf("%s thumbnail: %.0f ms, %s, peak %ld KiB\n", path.filename().c_str(), ms_since(t0),
                t ? (std::to_string(t->width) + "x" + std::to_string(t->height)).c_str() : "none", peak_kib());
    return t ? 0 : 1;
  }
  return 2;
}

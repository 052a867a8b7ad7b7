// OpenEXR files of every layout the library writes (scan lines and tiles,
// every compression, subsampled channels, a data window off the origin,
// mipmaps) decode to their pixels: the checks made before the library
// reads a file refuse none of them.
#include <gtest/gtest.h>

#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>

#include <cstring>
#include <string>

#include "pictures/image_decode.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Neither side is a multiple of the tile sizes used below, so edge tiles are partly filled: 16 x 8
// tiles give five columns, the last 6 pixels wide, and five rows, the last 6 high.
constexpr int kExrWidth = 70, kExrHeight = 38;

enum class ExrLayout { ScanLines, LumaChroma, OffsetWindow, Tiles, Mipmaps };

// Puts one gradient into every layout, red rising with x and green with y, so a single check on
// red serves them all. Each output object is destroyed at the end of its case block, which
// completes the file before the caller decodes it.
void write_exr_layout(const fs::path& path, ExrLayout layout, Imf::Compression compression) {
  Imf::Array2D<Imf::Rgba> px(kExrHeight, kExrWidth);
  for (int y = 0; y < kExrHeight; ++y)
    for (int x = 0; x < kExrWidth; ++x) px[y][x] = Imf::Rgba(x / float(kExrWidth), y / float(kExrHeight), 0.5f, 1.0f);
  Imf::Rgba* first = &px[0][0];
  switch (layout) {
    case ExrLayout::ScanLines:
    case ExrLayout::LumaChroma: {
      Imf::RgbaOutputFile out(path.c_str(), kExrWidth, kExrHeight, layout == ExrLayout::LumaChroma ? Imf::WRITE_YC : Imf::WRITE_RGBA,
                              1, Imath::V2f(0, 0), 1, Imf::DECREASING_Y, compression);
      out.setFrameBuffer(first, 1, kExrWidth);
      out.writePixels(kExrHeight);
      break;
    }
    case ExrLayout::OffsetWindow: {
      const Imath::Box2i shown(Imath::V2i(0, 0), Imath::V2i(kExrWidth - 1, kExrHeight - 1));
      // Box2i bounds are inclusive, hence the -1: the data covers x -12 to 57 and y 9 to 46. It
      // has the same 70 x 38 size as the display window, so the size checks in the test hold here
      // too.
      const Imath::Box2i data(Imath::V2i(-12, 9), Imath::V2i(-12 + kExrWidth - 1, 9 + kExrHeight - 1));
      Imf::Header header(shown, data);
      header.compression() = compression;
      Imf::RgbaOutputFile out(path.c_str(), header, Imf::WRITE_RGB);
      // The library finds pixel (x, y) at base + x + y * 70, in data window coordinates. The base
      // is shifted so that (-12, 9) lands on the first element: 12 - 630 - 12 + 630 = 0.
      out.setFrameBuffer(first + 12 - 9 * kExrWidth, 1, kExrWidth);
      out.writePixels(kExrHeight);
      break;
    }
    case ExrLayout::Tiles:
    case ExrLayout::Mipmaps: {
      const bool mip = layout == ExrLayout::Mipmaps;
      Imf::TiledRgbaOutputFile out(path.c_str(), kExrWidth, kExrHeight, mip ? 32 : 16, mip ? 32 : 8,
                                   mip ? Imf::MIPMAP_LEVELS : Imf::ONE_LEVEL, Imf::ROUND_UP, Imf::WRITE_RGB, 1,
                                   Imath::V2f(0, 0), 1, Imf::INCREASING_Y, compression);
      // A file with ONE_LEVEL goes round once, at full size. With ROUND_UP the mipmap sides go 70,
      // 35, 18, 9 and so on, and x << level stays inside the source: at level 2 the last column is
      // 17 << 2 = 68.
      for (int level = 0; level < out.numLevels(); ++level) {
        Imf::Array2D<Imf::Rgba> smaller(out.levelHeight(level), out.levelWidth(level));
        for (int y = 0; y < out.levelHeight(level); ++y)
          for (int x = 0; x < out.levelWidth(level); ++x) smaller[y][x] = px[y << level][x << level];
        out.setFrameBuffer(&smaller[0][0], 1, size_t(out.levelWidth(level)));
        // Tile ranges include their last index. The level's buffer must outlive this call, as the
        // library reads the pixels through the pointer.
        out.writeTiles(0, out.numXTiles(level) - 1, 0, out.numYTiles(level) - 1, level);
      }
      break;
    }
  }
}

TEST(ExrLayouts, EveryLayoutAndCompressionDecodes) {
  const std::pair<Imf::Compression, const char*> compressions[] = {
      {Imf::NO_COMPRESSION, "none"}, {Imf::RLE_COMPRESSION, "rle"},     {Imf::ZIPS_COMPRESSION, "zips"},
      {Imf::ZIP_COMPRESSION, "zip"}, {Imf::PIZ_COMPRESSION, "piz"},     {Imf::PXR24_COMPRESSION, "pxr24"},
      {Imf::B44_COMPRESSION, "b44"}, {Imf::B44A_COMPRESSION, "b44a"},   {Imf::DWAA_COMPRESSION, "dwaa"},
      {Imf::DWAB_COMPRESSION, "dwab"},
  };
  const std::pair<ExrLayout, const char*> layouts[] = {{ExrLayout::ScanLines, "lines"},   {ExrLayout::LumaChroma, "yc"},
                                                    {ExrLayout::OffsetWindow, "offset"}, {ExrLayout::Tiles, "tiles"},
                                                    {ExrLayout::Mipmaps, "mipmaps"}};
  qmtest::TempDir dir;
  for (const auto& [layout, layout_name] : layouts) {
    for (const auto& [compression, compression_name] : compressions) {
      const fs::path path = dir / (std::string(layout_name) + "-" + compression_name + ".exr");
      SCOPED_TRACE(path.filename().string());
      write_exr_layout(path, layout, compression);
      auto decoded = decode_image_file(path, 4096);
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(decoded->width, uint32_t(kExrWidth));
      EXPECT_EQ(decoded->height, uint32_t(kExrHeight));
      // Red grows left to right (lossy compressions keep it roughly).
      const std::vector<uint8_t>& rgba = decoded->frames.front().pixels;
      // Row 19 starts at byte 5320. Columns 2 and 67 hold red of about 0.03 and 0.96, a gap wide
      // enough to survive lossy compression.
      const size_t row = size_t(kExrHeight / 2) * kExrWidth * 4;
      EXPECT_LT(rgba[row + 4 * 2], rgba[row + 4 * (kExrWidth - 3)]);
    }
  }
}

}  // namespace
}  // namespace quillmoor

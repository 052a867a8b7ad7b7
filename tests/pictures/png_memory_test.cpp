// The memory a large PNG takes while the viewer decodes it: the pixels once,
// never the file's bytes beside them (for a 16-bit picture of fine detail
// the file is as large as the picture itself). Measured as the growth of the
// process's peak resident memory, which does not depend on speed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <string>

#include "pictures/image_decode.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

void put_be32(std::string& out, uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out += char(v >> shift);
}

void put_chunk(std::ofstream& out, const char* type, const std::string& body) {
  std::string c;
  put_be32(c, uint32_t(body.size()));
  c += type;
  c += body;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), uInt(c.size() - 4));
  put_be32(c, uint32_t(crc));
  out << c;
}

// A 16-bit RGB picture of noise, its rows stored (not packed): the file is
// as large as the raw picture. Written row by row, never held whole.
void write_noise_png16(const fs::path& file, uint32_t w, uint32_t h) {
  std::ofstream out(file, std::ios::binary);
  out << "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr += std::string("\x10\x02\x00\x00\x00", 5);
  put_chunk(out, "IHDR", ihdr);
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 0), Z_OK);
  std::mt19937 random(7);
  std::string row(1 + size_t(w) * 6, '\0'), packed(row.size() + 1024, '\0');
  for (uint32_t y = 0; y < h; ++y) {
    for (size_t i = 1; i < row.size(); ++i) row[i] = char(random());
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = uInt(row.size());
    const int flush = y + 1 == h ? Z_FINISH : Z_NO_FLUSH;
    int ret = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(packed.data());
      z.avail_out = uInt(packed.size());
      ret = deflate(&z, flush);
      const size_t made = packed.size() - z.avail_out;
      if (made) put_chunk(out, "IDAT", packed.substr(0, made));
    } while (z.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
  }
  deflateEnd(&z);
  put_chunk(out, "IEND", "");
}

uint64_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::string(field).size() + 1));
  return 0;
}

TEST(PngMemory, ALargePictureTakesItsPixelsOnceNotItsFileBesideThem) {
  qmtest::TempDir dir;
  const fs::path file = dir.path() / "noise16.png";
  const uint32_t w = 4000, h = 3000;  // 12 MP: 72 MB of file, 48 MB of RGBA
  ASSERT_NO_FATAL_FAILURE(write_noise_png16(file, w, h));
  const uint64_t pixels_kib = uint64_t(w) * h * 4 / 1024;
  ASSERT_GT(fs::file_size(file) / 1024, pixels_kib) << "the file must be larger than the pixels";
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // the peak starts again from what is resident now
  }
  const uint64_t before = status_kib("VmRSS:");
  ASSERT_LT(status_kib("VmHWM:"), before + 8 * 1024) << "this system cannot reset the peak";
  auto decoded = decode_image_file(file, 16384, 0, {});
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->frames.size(), 1u);
  EXPECT_EQ(decoded->frames[0].pixels.size() / 1024, pixels_kib);
  const uint64_t growth = status_kib("VmHWM:") - before;
  // The pixels (and the sanitizer's eighth for them), and a little more.
  EXPECT_LT(growth, pixels_kib * 5 / 4 + 16 * 1024) << "peak growth " << growth / 1024 << " MiB for "
                                                     << pixels_kib / 1024 << " MiB of pixels";
}

}  // namespace
}  // namespace quillmoor

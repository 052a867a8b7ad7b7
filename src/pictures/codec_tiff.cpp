// TIFF through libtiff's RGBA interface, read from memory band by band: the
// first band that cannot be read stops the decode, and the picture grows
// only as far as the data really reaches. Rows come in stored order; the
// orientation tag is reported, not applied.
#include <algorithm>
#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <memory>

#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

namespace {

std::string tiff_invalid() { return invalid_image_text("TIFF"); }

struct Memory {
  std::span<const uint8_t> data;
  uint64_t at = 0;
};

tmsize_t read_proc(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  if (n <= 0 || m->at >= m->data.size()) return 0;
  const uint64_t take = std::min<uint64_t>(uint64_t(n), m->data.size() - m->at);
  std::memcpy(buf, m->data.data() + m->at, take);
  m->at += take;
  return tmsize_t(take);
}
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return 0; }
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : m->data.size();
  m->at = base + off;
  return m->at;
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<Memory*>(h)->data.size(); }
int map_proc(thandle_t h, void** base, toff_t* size) {
  auto* m = static_cast<Memory*>(h);
  *base = const_cast<uint8_t*>(m->data.data());
  *size = m->data.size();
  return 1;
}
void unmap_proc(thandle_t, void*, toff_t) {}

// Damaged files are ordinary input here: keep libtiff quiet on stderr.
int quiet_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

uint8_t unpremultiply(uint8_t c, uint8_t a) {
  unsigned v = (unsigned(c) * 255 + a / 2) / a;
  return uint8_t(v > 255 ? 255 : v);
}

PixelLayout file_layout_of(TIFF* tif) {
  uint16_t spp = 1, bits = 8, photometric = PHOTOMETRIC_RGB, format = SAMPLEFORMAT_UINT, extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  const bool alpha = extra_count > 0;
  if (format == SAMPLEFORMAT_IEEEFP && bits == 32) return alpha ? PixelLayout::Rgba32F : PixelLayout::Rgb32F;
  const bool wide = bits == 16;
  if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
    return alpha ? (wide ? PixelLayout::La16 : PixelLayout::La8) : (wide ? PixelLayout::L16 : PixelLayout::L8);
  if (photometric == PHOTOMETRIC_PALETTE) return PixelLayout::Rgb8;
  return alpha ? (wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8) : (wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8);
}

}  // namespace

StillResult decode_tiff(std::span<const uint8_t> data) {
  Memory memory{data};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return std::unexpected(tiff_invalid());
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet_handler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet_handler, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxRasterPixels) * 4);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("memory", "r", &memory, read_proc, write_proc, seek_proc,
                                                          close_proc, size_proc, map_proc, unmap_proc, options));
  TIFFOpenOptionsFree(options);
  if (!tif) return std::unexpected(tiff_invalid());
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
    return std::unexpected(tiff_invalid());
  if (!raster_size_allowed(width, height)) return std::unexpected(raster_too_large_text(width, height));
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), message)) return std::unexpected(tiff_invalid() + " (" + message + ")");
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, tif.get(), /*stop on error*/ 1, message))
    return std::unexpected(tiff_invalid() + " (" + message + ")");
  // Stored order, no flips: the picture as its rows were written.
  img.req_orientation = img.orientation;
  StillImage still;
  still.orientation = img.orientation;
  still.file_layout = file_layout_of(tif.get());
  Picture& p = still.picture;
  p.width = width;
  p.height = height;
  p.layout = PixelLayout::Rgba8;
  const size_t row_bytes = size_t(width) * 4;
  // A compressed file of N bytes rarely unpacks past 64 N: beyond that the
  // picture grows band by band as the data proves itself.
  p.data.reserve(std::min<uint64_t>(row_bytes * height, uint64_t(data.size()) * 64));
  uint32_t band = 0;
  if (TIFFIsTiled(tif.get())) TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &band);
  else TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &band);
  band = std::clamp<uint32_t>(band, 1, height);
  band = std::min(height, std::max(band, 64u / band * band));
  bool ok = true;
  for (uint32_t row = 0; row < height && ok; row += band) {
    const uint32_t rows = std::min(band, height - row);
    p.data.resize(row_bytes * (row + rows));
    img.row_offset = int(row);
    img.col_offset = 0;
    // ABGR words: on a little-endian machine their bytes are R G B A.
    ok = TIFFRGBAImageGet(&img, reinterpret_cast<uint32_t*>(p.data.data() + row_bytes * row), width, rows);
  }
  const bool has_alpha = img.alpha != 0;
  TIFFRGBAImageEnd(&img);
  if (!ok) return std::unexpected(truncated_image_text());
  // libtiff hands alpha over premultiplied; the picture is straight alpha.
  if (has_alpha)
    for (size_t i = 0; i < p.data.size(); i += 4) {
      const uint8_t a = p.data[i + 3];
      if (a == 0 || a == 255) continue;
      for (size_t c = 0; c < 3; ++c) p.data[i + c] = unpremultiply(p.data[i + c], a);
    }
  still.full_width = width;
  still.full_height = height;
  return still;
}

}  // namespace quillmoor

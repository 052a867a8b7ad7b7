// TIFF through libtiff's RGBA interface: the first directory, rows in the
// order they are stored (the orientation tag is not applied).
#include <tiffio.h>

#include <cstdarg>
#include <filesystem>
#include <system_error>
#include <memory>

#include "text/lang.h"
#include "pictures/raster_decoders.h"

namespace quillmoor {

namespace {

std::string tiff_error_text() {
  return std::string(tr("The file is not a valid TIFF image.", "Le fichier n'est pas une image TIFF valide."));
}

// Damaged files are ordinary input here: keep libtiff quiet on stderr.
int quiet_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

TIFF* open_quietly(const std::filesystem::path& path) {
  // libtiff's own open would wait on a FIFO named like a picture.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet_handler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet_handler, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxRasterPixels) * 4);
  TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  return tif;
}

uint8_t unpremultiply(uint8_t c, uint8_t a) {
  unsigned v = (unsigned(c) * 255 + a / 2) / a;
  return uint8_t(v > 255 ? 255 : v);
}

}  // namespace

RasterResult decode_tiff_file(const std::filesystem::path& path) {
  std::unique_ptr<TIFF, TiffCloser> tif(open_quietly(path));
  if (!tif) return std::unexpected(tiff_error_text());
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
    return std::unexpected(tiff_error_text());
  if (!raster_size_allowed(width, height)) return std::unexpected(raster_too_large_text(width, height));
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), message)) return std::unexpected(tiff_error_text());
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, tif.get(), 0, message)) return std::unexpected(tiff_error_text());
  // Stored order, no flips: the picture as its rows were written.
  img.req_orientation = img.orientation;
  const bool has_alpha = img.alpha != 0;
  RasterImage image{width, height, {}};
  image.pixels.resize(size_t(width) * height * 4);
  // ABGR words: on a little-endian machine their bytes are R G B A.
  const int ok = TIFFRGBAImageGet(&img, reinterpret_cast<uint32_t*>(image.pixels.data()), width, height);
  TIFFRGBAImageEnd(&img);
  if (!ok) return std::unexpected(tiff_error_text());
  // libtiff hands alpha over premultiplied; the picture is straight alpha.
  if (has_alpha)
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
      uint8_t a = image.pixels[i + 3];
      if (a == 0 || a == 255) continue;
      for (size_t c = 0; c < 3; ++c) image.pixels[i + c] = unpremultiply(image.pixels[i + c], a);
    }
  return image;
}

}  // namespace quillmoor

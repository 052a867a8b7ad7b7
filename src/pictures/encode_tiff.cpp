/*
 * Encodes a picture as an uncompressed TIFF held in memory. encode_tiff opens libtiff on a local
 * TiffBuffer and passes it to the callbacks as their handle, so reads, writes and seeks share one
 * byte vector and one position. Error messages land in the same buffer and become the text of the
 * returned error. The buffer must outlive the TIFF handle, which is closed before the bytes are
 * moved out.
 */
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "pictures/image_encode.h"

namespace quillmoor {

namespace {

// libtiff writes through these over a growing buffer.
struct TiffBuffer {
  std::vector<uint8_t> bytes;
  uint64_t pos = 0;
  std::string error;
};

tmsize_t tiff_read(thandle_t h, void* data, tmsize_t n) {
  auto* b = static_cast<TiffBuffer*>(h);
  if (b->pos >= b->bytes.size()) return 0;
  const size_t take = std::min<size_t>(size_t(n), b->bytes.size() - b->pos);
  std::memcpy(data, b->bytes.data() + b->pos, take);
  b->pos += take;
  return tmsize_t(take);
}
tmsize_t tiff_write(thandle_t h, void* data, tmsize_t n) {
  auto* b = static_cast<TiffBuffer*>(h);
  // A seek may have left pos past the end: with 10 bytes stored, pos 16 and n 4, the vector grows
  // to 20 and bytes 10 to 15 are zero.
  if (b->pos + uint64_t(n) > b->bytes.size()) b->bytes.resize(b->pos + uint64_t(n));
  std::memcpy(b->bytes.data() + b->pos, data, size_t(n));
  b->pos += uint64_t(n);
  return n;
}
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* b = static_cast<TiffBuffer*>(h);
  const int64_t base = whence == SEEK_CUR ? int64_t(b->pos) : whence == SEEK_END ? int64_t(b->bytes.size()) : 0;
  const int64_t at = base + int64_t(off);
  if (at < 0) return toff_t(-1);
  b->pos = uint64_t(at);
  return b->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffBuffer*>(h)->bytes.size(); }
// Returning 0 declines memory mapping, which leaves libtiff with the read and seek callbacks.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

int tiff_error_handler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  auto* b = static_cast<TiffBuffer*>(user);
  // The first message is kept; later ones do not overwrite it.
  if (b->error.empty()) b->error = std::string(module ? module : "TIFF") + ": " + text;
  return 1;
}
int tiff_warning_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

EncodedBytes encode_tiff(const Picture& picture) {
  const uint32_t channels = layout_channels(picture.layout);
  const uint32_t sample = layout_sample_bytes(picture.layout);
  if (sample == 4 || (sample == 1 && channels < 3)) return std::unexpected(std::string("TIFF: unsupported pixel layout"));
  TiffBuffer buffer;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  // The handlers go in before the open, so an error raised while opening is captured too.
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error_handler, &buffer);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning_handler, &buffer);
  TIFF* tif = TIFFClientOpenExt("memory", "w", &buffer, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                tiff_map, tiff_unmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif) return std::unexpected(buffer.error.empty() ? std::string("TIFF: cannot start writing") : buffer.error);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(sample * 8));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  if (layout_has_alpha(picture.layout)) {
    // Unassociated alpha tells readers that the colour values are not premultiplied.
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  // The default strip size is computed from the width, sample size and channel count, so those
  // tags must be set first.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  const size_t row = picture.row_bytes();
  bool ok = true;
  for (uint32_t y = 0; ok && y < picture.height; ++y)
    ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(picture.data.data() + row * y), y, 0) >= 0;
  ok = ok && TIFFWriteDirectory(tif);
  // Closed before ok is tested, so the handle is released on failure too.
  TIFFClose(tif);
  if (!ok) return std::unexpected(buffer.error.empty() ? std::string("TIFF: write failed") : buffer.error);
  // A member is not moved implicitly on return; without std::move the whole file would be copied.
  return std::move(buffer.bytes);
}

}  // namespace quillmoor

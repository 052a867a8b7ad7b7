/*
 * Picks the codec for a format with a single switch, then converts the result to RGBA 8-bit when
 * the wish asks for it.
 */
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

StillResult decode_raster_still(std::span<const uint8_t> data, RasterFormat format, StillWish wish) {
  // Only a placeholder, as each listed format assigns over it; an enumerator added without a case
  // would come back as an error with empty text.
  StillResult r = std::unexpected(std::string());
  switch (format) {
    case RasterFormat::Png: r = decode_png(data, wish.rgba8); break;
    case RasterFormat::Jpeg: r = decode_jpeg(data, wish); break;
    case RasterFormat::Gif: r = decode_gif(data); break;
    case RasterFormat::WebP: r = decode_webp(data); break;
    case RasterFormat::Tiff: r = decode_tiff(data); break;
    case RasterFormat::Bmp: r = decode_bmp(data); break;
    case RasterFormat::Ico: r = decode_ico(data); break;
    case RasterFormat::Pnm: r = decode_pnm(data); break;
    case RasterFormat::Tga: r = decode_tga(data); break;
    case RasterFormat::Dds: r = decode_dds(data); break;
    case RasterFormat::Hdr: r = decode_hdr(data); break;
    case RasterFormat::OpenExr: r = decode_exr(data); break;
    case RasterFormat::Farbfeld: r = decode_farbfeld(data); break;
    case RasterFormat::Qoi: r = decode_qoi(data); break;
    case RasterFormat::Pcx: r = decode_pcx(data); break;
    case RasterFormat::Avif: r = decode_avif(data); break;
  }
  if (!r) return r;
  // Runs whether or not the codec was given the wish, so callers get one layout; file_layout stays
  // as the codec set it.
  if (wish.rgba8) r->picture = to_rgba8_picture(std::move(r->picture));
  return r;
}

}  // namespace quillmoor

/*
 * Clamps the quality, then gives each target format its own pixel conversion and encoder, passing
 * the picture along by move.
 */
#include "convert/convert_encode.h"

#include <algorithm>

namespace quillmoor {

EncodedBytes encode_for_format(Picture picture, ConvertFormat format, uint8_t quality) {
  // 0 becomes 1 and 255 becomes 100; only the JPEG and AVIF cases use it.
  const uint8_t q = std::clamp<uint8_t>(quality, 1, 100);
  switch (format) {
    // Flattening needs the alpha, so it must run before the alpha is dropped.
    case ConvertFormat::Jpeg: return encode_jpeg(drop_alpha(flatten_onto_white(std::move(picture))), q);
    case ConvertFormat::Png: return encode_png(to_8bit_keeping_alpha(std::move(picture), true));
    case ConvertFormat::WebP: return encode_webp_lossless(to_8bit_keeping_alpha(std::move(picture)));
    case ConvertFormat::Avif: return encode_avif(to_rgba8_picture(std::move(picture)), q);
    case ConvertFormat::Tiff: return encode_tiff(to_8bit_keeping_alpha(std::move(picture), true));
    case ConvertFormat::Bmp: return encode_bmp(to_8bit_keeping_alpha(std::move(picture)));
    case ConvertFormat::Gif: return encode_gif(to_rgba8_picture(std::move(picture)));
    case ConvertFormat::Tga: return encode_tga(to_rgba8_picture(std::move(picture)));
    case ConvertFormat::Ico: return encode_ico(reduce_for_ico(std::move(picture)));
    // Resolve this with convert_output_format first; here it ends in the error below.
    case ConvertFormat::SameAsSource: break;
  }
  return std::unexpected(std::string("unresolved output format"));
}

}  // namespace quillmoor

/*
 * Encodes an 8-bit RGB or RGBA picture as lossless WebP in memory. encode_webp_lossless copies the
 * pixels into a libwebp picture, then WebPEncode hands the output piece by piece to webp_write,
 * which appends it to a local vector reached through custom_ptr. Once the import has been tried,
 * each path frees the libwebp picture.
 */
#include <webp/encode.h>

#include "pictures/image_encode.h"

namespace quillmoor {

namespace {

// The effort of the lossless coder, 0 (fast) to 9: level 0 writes files about
// 15 % larger than level 1 in well under half the time (a batch of photos
// otherwise waits on the encoder more than on decoding and scaling together).
constexpr int kWebpLosslessLevel = 0;

// Returning 1 tells libwebp to go on; 0 would abort the encoding.
int webp_write(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* out = static_cast<std::vector<uint8_t>*>(picture->custom_ptr);
  out->insert(out->end(), data, data + size);
  return 1;
}

std::string webp_error_text(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "WebP: out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "WebP: picture too large (16383 x 16383 at most)";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "WebP: file too big";
    default: return "WebP: encoding failed (" + std::to_string(int(code)) + ")";
  }
}

}  // namespace

EncodedBytes encode_webp_lossless(const Picture& picture) {
  const bool alpha = picture.layout == PixelLayout::Rgba8;
  if (!alpha && picture.layout != PixelLayout::Rgb8) return std::unexpected(std::string("WebP: 8-bit RGB(A) expected"));
  WebPConfig config;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, kWebpLosslessLevel))
    return std::unexpected(std::string("WebP: library version mismatch"));
  config.thread_level = 1;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return std::unexpected(std::string("WebP: library version mismatch"));
  // Must be set before the import, which then fills the ARGB buffer that lossless coding works
  // from instead of converting to YUV.
  pic.use_argb = 1;
  pic.width = int(picture.width);
  pic.height = int(picture.height);
  // Nothing has been allocated in pic yet, so this return needs no WebPPictureFree.
  if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION)
    return std::unexpected(webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION));
  const int stride = int(picture.row_bytes());
  const int imported = alpha ? WebPPictureImportRGBA(&pic, picture.data.data(), stride)
                             : WebPPictureImportRGB(&pic, picture.data.data(), stride);
  if (!imported) {
    WebPPictureFree(&pic);
    return std::unexpected(webp_error_text(VP8_ENC_ERROR_OUT_OF_MEMORY));
  }
  std::vector<uint8_t> out;
  pic.writer = webp_write;
  pic.custom_ptr = &out;
  const int ok = WebPEncode(&config, &pic);
  // The error code lives in pic, so it is copied out before the picture is released.
  const WebPEncodingError code = pic.error_code;
  WebPPictureFree(&pic);
  if (!ok) return std::unexpected(webp_error_text(code));
  return out;
}

}  // namespace quillmoor

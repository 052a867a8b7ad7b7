/*
 * Encodes pictures in memory as lossless WebP through libwebp or as lossy AVIF through libheif.
 * Both routes follow the same path: check the layout, copy the pixels into an image owned by the
 * library, encode, and collect the output through a write callback that appends to a vector. They
 * differ in cleanup: the WebP route frees its picture by hand, while the AVIF route leaves its
 * handles to the destructor of a local struct. Library errors are turned into text starting with
 * the format's name.
 */
#include <libheif/heif.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "pictures/image_encode.h"

namespace quillmoor {

namespace {

// The effort of the lossless coder, 0 (fast) to 9: level 0 writes files about
// 15 % larger than level 1 in well under half the time (a batch of photos
// otherwise waits on the encoder more than on decoding and scaling together).
constexpr int kWebpLosslessLevel = 0;

// Called as output becomes available, possibly several times for one file, so it appends and never
// replaces.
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

struct HeifWriter {
  std::vector<uint8_t> bytes;
};

heif_error heif_write(heif_context*, const void* data, size_t size, void* userdata) {
  auto* w = static_cast<HeifWriter*>(userdata);
  const auto* p = static_cast<const uint8_t*>(data);
  w->bytes.insert(w->bytes.end(), p, p + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Copies the message into a string, so the text no longer depends on libheif objects that are
// about to be freed.
std::string heif_text(const heif_error& e) { return std::string("AVIF: ") + (e.message ? e.message : "error"); }

}  // namespace

EncodedBytes encode_webp_lossless(const Picture& picture) {
  const bool alpha = picture.layout == PixelLayout::Rgba8;
  if (!alpha && picture.layout != PixelLayout::Rgb8) return std::unexpected(std::string("WebP: 8-bit RGB(A) expected"));
  WebPConfig config;
  // The preset also returns 0 for a level outside 0 to 9, so a bad constant would end here as
  // well.
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, kWebpLosslessLevel))
    return std::unexpected(std::string("WebP: library version mismatch"));
  // Lets libwebp use more than one thread.
  config.thread_level = 1;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return std::unexpected(std::string("WebP: library version mismatch"));
  pic.use_argb = 1;
  pic.width = int(picture.width);
  pic.height = int(picture.height);
  // Checked before the row size is narrowed to int and before the import allocates: at the limit
  // an RGBA row is 16383 * 4 = 65532 bytes.
  if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION)
    return std::unexpected(webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION));
  const int stride = int(picture.row_bytes());
  const int imported = alpha ? WebPPictureImportRGBA(&pic, picture.data.data(), stride)
                             : WebPPictureImportRGB(&pic, picture.data.data(), stride);
  // A failed import is reported as lack of memory, since it has to allocate the pixel copy.
  if (!imported) {
    WebPPictureFree(&pic);
    return std::unexpected(webp_error_text(VP8_ENC_ERROR_OUT_OF_MEMORY));
  }
  std::vector<uint8_t> out;
  pic.writer = webp_write;
  pic.custom_ptr = &out;
  const int ok = WebPEncode(&config, &pic);
  const WebPEncodingError code = pic.error_code;
  WebPPictureFree(&pic);
  if (!ok) return std::unexpected(webp_error_text(code));
  return out;
}

EncodedBytes encode_avif(const Picture& rgba8, uint8_t quality) {
  if (rgba8.layout != PixelLayout::Rgba8) return std::unexpected(std::string("AVIF: RGBA 8-bit expected"));
  heif_context* ctx = heif_context_alloc();
  // Releases what has been created so far on every return. The pointers start null because an
  // early return can come before the encoder or the image exists, and the context goes last.
  struct Done {
    heif_context* ctx;
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    ~Done() {
      if (image) heif_image_release(image);
      if (encoder) heif_encoder_release(encoder);
      heif_context_free(ctx);
    }
  } done{ctx};
  heif_error err = heif_context_get_encoder_for_format(ctx, heif_compression_AV1, &done.encoder);
  if (err.code != heif_error_Ok) return std::unexpected(heif_text(err));
  // Quality 0 becomes 1 and 255 becomes 100.
  heif_encoder_set_lossy_quality(done.encoder, std::clamp<int>(quality, 1, 100));
  heif_encoder_set_parameter_integer(done.encoder, "speed", 6);
  // hardware_concurrency may return 0 when the count is unknown, which becomes 1 thread; 64 cores
  // are held to 16.
  const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
  heif_encoder_set_parameter_integer(done.encoder, "threads", threads);
  err = heif_image_create(int(rgba8.width), int(rgba8.height), heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          &done.image);
  if (err.code != heif_error_Ok) return std::unexpected(heif_text(err));
  // A new image has no pixel storage; the plane must be added before its address can be asked for.
  err = heif_image_add_plane(done.image, heif_channel_interleaved, int(rgba8.width), int(rgba8.height), 8);
  if (err.code != heif_error_Ok) return std::unexpected(heif_text(err));
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(done.image, heif_channel_interleaved, &stride);
  // libheif chooses its own stride, which may exceed the row length, so rows are copied one at a
  // time rather than as one block.
  for (uint32_t y = 0; y < rgba8.height; ++y)
    std::memcpy(plane + size_t(stride) * y, rgba8.data.data() + rgba8.row_bytes() * y, rgba8.row_bytes());
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->save_alpha_channel = 1;
  err = heif_context_encode_image(ctx, done.image, done.encoder, options, nullptr);
  // Freed before err is tested because Done does not hold the options.
  heif_encoding_options_free(options);
  if (err.code != heif_error_Ok) return std::unexpected(heif_text(err));
  HeifWriter out;
  heif_writer writer{1, heif_write};
  err = heif_context_write(ctx, &writer, &out);
  if (err.code != heif_error_Ok) return std::unexpected(heif_text(err));
  return std::move(out.bytes);
}

}  // namespace quillmoor

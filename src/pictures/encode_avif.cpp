/*
 * Encodes an 8-bit RGBA picture as AVIF through libheif. The pixels are copied row by row into a
 * libheif image, compressed with the AV1 encoder into a context, and the finished container is
 * then written through a callback into a byte vector. A local guard releases the libheif objects
 * on every return, and the first checked step that fails ends the work with libheif's message.
 */
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "pictures/image_encode.h"

namespace quillmoor {

namespace {

struct HeifWriter {
  std::vector<uint8_t> bytes;
};

// Appends, since libheif may deliver the file in several pieces; userdata is the HeifWriter passed
// to heif_context_write.
heif_error heif_write(heif_context*, const void* data, size_t size, void* userdata) {
  auto* w = static_cast<HeifWriter*>(userdata);
  const auto* p = static_cast<const uint8_t*>(data);
  w->bytes.insert(w->bytes.end(), p, p + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

std::string heif_text(const heif_error& e) { return std::string("AVIF: ") + (e.message ? e.message : "error"); }

}  // namespace

EncodedBytes encode_avif(const Picture& rgba8, uint8_t quality) {
  if (rgba8.layout != PixelLayout::Rgba8) return std::unexpected(std::string("AVIF: RGBA 8-bit expected"));
  heif_context* ctx = heif_context_alloc();
  // The destructor tests the encoder and image for null because a return may come before either
  // exists. The context goes last, after the objects used with it.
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
  heif_encoder_set_lossy_quality(done.encoder, std::clamp<int>(quality, 1, 100));
  heif_encoder_set_parameter_integer(done.encoder, "speed", 6);
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
  // thread.
  const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
  heif_encoder_set_parameter_integer(done.encoder, "threads", threads);
  err = heif_image_create(int(rgba8.width), int(rgba8.height), heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          &done.image);
  if (err.code != heif_error_Ok) return std::unexpected(heif_text(err));
  err = heif_image_add_plane(done.image, heif_channel_interleaved, int(rgba8.width), int(rgba8.height), 8);
  if (err.code != heif_error_Ok) return std::unexpected(heif_text(err));
  // libheif may pad its rows, so the target advances by its stride and the source by row_bytes.
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(done.image, heif_channel_interleaved, &stride);
  for (uint32_t y = 0; y < rgba8.height; ++y)
    std::memcpy(plane + size_t(stride) * y, rgba8.data.data() + rgba8.row_bytes() * y, rgba8.row_bytes());
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->save_alpha_channel = 1;
  err = heif_context_encode_image(ctx, done.image, done.encoder, options, nullptr);
  heif_encoding_options_free(options);
  if (err.code != heif_error_Ok) return std::unexpected(heif_text(err));
  HeifWriter out;
  // The 1 is the version of the writer structure, not a count.
  heif_writer writer{1, heif_write};
  err = heif_context_write(ctx, &writer, &out);
  if (err.code != heif_error_Ok) return std::unexpected(heif_text(err));
  return std::move(out.bytes);
}

}  // namespace quillmoor

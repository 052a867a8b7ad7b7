// HEIF and AVIF through libheif, which applies the file's rotation and
// mirroring itself.
#include <algorithm>
#include <libheif/heif.h>

#include <cstring>

#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"
#include "pictures/system_codecs.h"

namespace quillmoor {

// Decodes the primary picture through libheif into tightly packed RGBA rows; decode_avif wraps the
// same result as a StillImage. Once the context exists, every exit of decode_heif goes through
// done, which releases whatever has been created so far. libheif reads the input without copying
// it, so the caller's bytes must stay valid until the context is freed. The size is checked on the
// handle before decoding and again on the decoded image.
PictureResult decode_heif(std::span<const uint8_t> data) {
  heif_context* ctx = heif_context_alloc();
  if (!ctx) return std::unexpected(std::string("libheif: out of memory"));
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  // Error texts are copied into a std::string while the argument is built, before the context is
  // freed here, so they don't depend on libheif's memory.
  auto done = [&](PictureResult r) {
    if (image) heif_image_release(image);
    if (handle) heif_image_handle_release(handle);
    heif_context_free(ctx);
    return r;
  };
  heif_context_set_maximum_image_size_limit(ctx, 65536);
  heif_error err = heif_context_read_from_memory_without_copy(ctx, data.data(), data.size(), nullptr);
  if (err.code != heif_error_Ok) return done(std::unexpected(std::string(err.message)));
  err = heif_context_get_primary_image_handle(ctx, &handle);
  if (err.code != heif_error_Ok) return done(std::unexpected(std::string(err.message)));
  // Clamped first, because a negative int would wrap to a huge unsigned size.
  const uint64_t w = uint64_t(std::max(heif_image_handle_get_width(handle), 0));
  const uint64_t h = uint64_t(std::max(heif_image_handle_get_height(handle), 0));
  if (!raster_size_allowed(w, h)) return done(std::unexpected(raster_too_large_text(w, h)));
  const bool alpha = heif_image_handle_has_alpha_channel(handle);
  err = heif_decode_image(handle, &image, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
  if (err.code != heif_error_Ok) return done(std::unexpected(std::string(err.message)));
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  // The output is sized from the decoded image, not from the handle, so the copy below stays
  // within the plane libheif returned.
  const int iw = heif_image_get_width(image, heif_channel_interleaved);
  const int ih = heif_image_get_height(image, heif_channel_interleaved);
  if (!plane || iw <= 0 || ih <= 0 || !raster_size_allowed(uint64_t(iw), uint64_t(ih)))
    return done(std::unexpected(invalid_image_text("HEIF")));
  Picture p{uint32_t(iw), uint32_t(ih), PixelLayout::Rgba8, std::vector<uint8_t>(size_t(iw) * size_t(ih) * 4)};
  for (int y = 0; y < ih; ++y) {
    // Source rows are stride bytes apart and may be padded, while output rows are exactly iw * 4
    // bytes, so the rows are copied one by one.
    const uint8_t* src = plane + size_t(y) * size_t(stride);
    uint8_t* dst = &p.data[size_t(y) * size_t(iw) * 4];
    if (alpha) {
      std::memcpy(dst, src, size_t(iw) * 4);
    } else {
      for (int x = 0; x < iw; ++x, src += 3, dst += 4) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
    }
  }
  return done(std::move(p));
}

StillResult decode_avif(std::span<const uint8_t> data) {
  auto p = decode_heif(data);
  if (!p) return std::unexpected(p.error());
  StillImage still{std::move(*p), 1, 0, 0, PixelLayout::Rgba8};
  // Read from still.picture, since p's picture has been moved from by now.
  still.full_width = still.picture.width;
  still.full_height = still.picture.height;
  return still;
}

}  // namespace quillmoor

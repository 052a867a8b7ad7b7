// WebP through libwebp: still pictures directly, animations by their first frame.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "text/lang.h"
#include "pictures/raster_decoders.h"

namespace quillmoor {

namespace {

std::string webp_error_text() {
  return std::string(tr("The file is not a valid WebP image.", "Le fichier n'est pas une image WebP valide."));
}

// Returns the first frame as composed on the full canvas, so the picture has the canvas size even
// when the frame covers only part of it.
RasterResult first_animation_frame(std::span<const uint8_t> data) {
  WebPData input{data.data(), data.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::unexpected(webp_error_text());
  // This mode gives straight alpha, as the still path does.
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&input, &options);
  if (!decoder) return std::unexpected(webp_error_text());
  // Starts as the error, so each failure below falls through to the one place that deletes the
  // decoder.
  RasterResult result = std::unexpected(webp_error_text());
  WebPAnimInfo info;
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (WebPAnimDecoderGetInfo(decoder, &info)) {
    if (!raster_size_allowed(info.canvas_width, info.canvas_height))
      result = std::unexpected(raster_too_large_text(info.canvas_width, info.canvas_height));
    else if (WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) {
      RasterImage image{info.canvas_width, info.canvas_height, {}};
      // The frame buffer belongs to the decoder and goes away with it, so the pixels are copied
      // before the delete.
      image.pixels.assign(frame, frame + size_t(info.canvas_width) * info.canvas_height * 4);
      result = std::move(image);
    }
  }
  WebPAnimDecoderDelete(decoder);
  return result;
}

}  // namespace

RasterResult decode_webp_memory(std::span<const uint8_t> data) {
  WebPBitstreamFeatures features;
  // Reads only the header: enough for the size and the animation flag, before pixel memory is set
  // aside.
  if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK) return std::unexpected(webp_error_text());
  // The plain decoding call below does not handle animations, so they branch off here and have
  // their canvas size checked there.
  if (features.has_animation) return first_animation_frame(data);
  if (!raster_size_allowed(uint64_t(features.width), uint64_t(features.height)))
    return std::unexpected(raster_too_large_text(uint64_t(features.width), uint64_t(features.height)));
  RasterImage image{uint32_t(features.width), uint32_t(features.height), {}};
  image.pixels.resize(size_t(image.width) * image.height * 4);
  // The last argument is the row stride in bytes: a width of 100 gives 400, with no padding
  // between rows. A null return means the data was damaged or cut short.
  if (!WebPDecodeRGBAInto(data.data(), data.size(), image.pixels.data(), image.pixels.size(), int(image.width * 4)))
    return std::unexpected(webp_error_text());
  return image;
}

}  // namespace quillmoor

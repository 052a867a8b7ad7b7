// WebP through libwebp: still pictures directly, animations through its
// animation decoder, which composes each frame onto the canvas.
#include <algorithm>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "pictures/exif_orientation.h"
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

namespace {

std::string webp_invalid() { return invalid_image_text("WebP"); }

// Only NOT_ENOUGH_DATA is told apart, as a truncated file; every other failing status, running out
// of memory included, is reported as an invalid picture.
std::string status_text(VP8StatusCode status) {
  if (status == VP8_STATUS_NOT_ENOUGH_DATA) return truncated_image_text();
  return webp_invalid();
}

// Gives the orientation from the EXIF chunk. The fallback is 1, the EXIF value for an unrotated
// picture, used both when the demuxer rejects the file and when there is no such chunk, so a bad
// container does not fail the decode here.
uint16_t webp_orientation(std::span<const uint8_t> data) {
  WebPData input{data.data(), data.size()};
  WebPDemuxer* demux = WebPDemux(&input);
  if (!demux) return 1;
  uint16_t orientation = 1;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
    // The chunk bytes are borrowed from the input through the demuxer, so they are read before the
    // iterator and the demuxer are released.
    orientation = exif_block_orientation({chunk.chunk.bytes, chunk.chunk.size});
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  WebPDemuxDelete(demux);
  return orientation;
}

// Steps through an animation in order, one canvas per call. It owns the decoder but only borrows
// the encoded bytes, which must stay alive and unchanged as long as the object does. Durations and
// changed areas are worked out against the previous call.
class WebPFrames final : public FrameSource {
 public:
  static std::expected<std::unique_ptr<WebPFrames>, std::string> open(std::span<const uint8_t> data) {
    WebPBitstreamFeatures features;
    // The header's size is checked first, because creating the animation decoder already allocates
    // whole canvases.
    if (VP8StatusCode s = WebPGetFeatures(data.data(), data.size(), &features); s != VP8_STATUS_OK)
      return std::unexpected(status_text(s));
    if (!raster_size_allowed(uint64_t(features.width), uint64_t(features.height)))
      return std::unexpected(raster_too_large_text(uint64_t(features.width), uint64_t(features.height)));
    // Held by a unique_ptr from the start, so each early return below runs the destructor. The
    // decoder pointer may still be null then, which WebPAnimDecoderDelete accepts.
    auto frames = std::unique_ptr<WebPFrames>(new WebPFrames(data));
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return std::unexpected(webp_invalid());
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    frames->decoder_ = WebPAnimDecoderNew(&frames->input_, &options);
    if (!frames->decoder_) return std::unexpected(webp_invalid());
    if (!WebPAnimDecoderGetInfo(frames->decoder_, &frames->info_)) return std::unexpected(webp_invalid());
    // The canvas size, not the size from the header, sets the byte count in view_next, so it has
    // to pass the limit as well.
    if (!raster_size_allowed(frames->info_.canvas_width, frames->info_.canvas_height))
      return std::unexpected(raster_too_large_text(frames->info_.canvas_width, frames->info_.canvas_height));
    return frames;
  }

  ~WebPFrames() override { WebPAnimDecoderDelete(decoder_); }

  std::expected<std::optional<CodecFrame>, std::string> next() override { return copied(view_next()); }

  FrameViewResult view_next() override {
    // An empty optional marks the normal end of the animation; an error means that a frame was
    // still expected but could not be decoded.
    if (!WebPAnimDecoderHasMoreFrames(decoder_)) return std::optional<FrameView>();
    // This buffer belongs to the decoder and is overwritten by the next decoded frame, so a view
    // is good only until the following call.
    uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_, &pixels, &timestamp)) return std::unexpected(truncated_image_text());
    const uint32_t w = info_.canvas_width, h = info_.canvas_height;
    // libwebp reports the time at which a frame ends, so its duration is the difference: end times
    // of 100 and 250 ms give 100 and 150. The clamp keeps a timestamp that goes backwards from
    // wrapping into a huge unsigned value.
    FrameView frame{{pixels, size_t(w) * h * 4}, w, h, uint32_t(std::max(timestamp - last_timestamp_, 0)), 1,
                    std::nullopt};
    last_timestamp_ = timestamp;
    // The decoder redraws the frame's own rectangle over the last canvas, with
    // the last frame's rectangle disposed (or the whole canvas cleared, which
    // only happens to a canvas that is blank outside those two).
    const PixelRect drawn = frame_rect(++frame_number_);
    // The first frame has no earlier canvas to compare with, and an empty rectangle means a failed
    // lookup; in these cases changed stays nullopt.
    if (frame_number_ > 1 && drawn.width > 0 && previous_rect_.width > 0) frame.changed = rect_union(previous_rect_, drawn);
    previous_rect_ = drawn;
    return std::optional<FrameView>(frame);
  }

  size_t declared_frames() const override { return info_.frame_count; }

 private:
  explicit WebPFrames(std::span<const uint8_t> data) : input_{data.data(), data.size()} {}
  WebPData input_;
  WebPAnimDecoder* decoder_ = nullptr;
  WebPAnimInfo info_{};
  int last_timestamp_ = 0;
  // Raised before the lookup, because the demuxer counts frames from 1 and takes 0 to mean the
  // last frame.
  int frame_number_ = 0;
  PixelRect previous_rect_;

  // An empty rectangle when the demuxer does not know the frame.
  PixelRect frame_rect(int number) const {
    const WebPDemuxer* demux = WebPAnimDecoderGetDemuxer(decoder_);
    WebPIterator it;
    if (!demux || !WebPDemuxGetFrame(demux, number, &it)) return {};
    const PixelRect r{uint32_t(it.x_offset), uint32_t(it.y_offset), uint32_t(it.width), uint32_t(it.height)};
    WebPDemuxReleaseIterator(&it);
    return r;
  }
};

}  // namespace

// An unreadable header also gives false, so false does not prove that the data is a valid still
// picture.
bool webp_is_animated(std::span<const uint8_t> data) {
  WebPBitstreamFeatures features;
  return WebPGetFeatures(data.data(), data.size(), &features) == VP8_STATUS_OK && features.has_animation;
}

FrameSourceResult open_webp_frames(std::span<const uint8_t> data) {
  auto frames = WebPFrames::open(data);
  if (!frames) return std::unexpected(frames.error());
  return std::unique_ptr<FrameSource>(std::move(*frames));
}

// Both kinds of file end up as one picture: an animation gives its first composed frame, a still
// is decoded straight into the picture's own buffer.
StillResult decode_webp(std::span<const uint8_t> data) {
  WebPBitstreamFeatures features;
  if (VP8StatusCode s = WebPGetFeatures(data.data(), data.size(), &features); s != VP8_STATUS_OK)
    return std::unexpected(status_text(s));
  StillImage still;
  still.orientation = webp_orientation(data);
  if (features.has_animation) {
    auto frames = WebPFrames::open(data);
    if (!frames) return std::unexpected(frames.error());
    auto first = (*frames)->next();
    if (!first) return std::unexpected(first.error());
    // Success with an empty optional means an animation without a single frame, which has no
    // picture to return.
    if (!*first) return std::unexpected(webp_invalid());
    still.picture = std::move((*first)->rgba);
  } else {
    const uint64_t w = uint64_t(features.width), h = uint64_t(features.height);
    if (!raster_size_allowed(w, h)) return std::unexpected(raster_too_large_text(w, h));
    Picture& p = still.picture;
    p.width = uint32_t(w);
    p.height = uint32_t(h);
    p.layout = features.has_alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    size_pixel_buffer(p.data, p.row_bytes() * p.height);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::unexpected(webp_invalid());
    config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
    // libwebp writes into p.data directly, so the vector must have its final size before the
    // pointer is taken and must not be resized until WebPDecode returns.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = p.data.data();
    config.output.u.RGBA.stride = int(p.row_bytes());
    config.output.u.RGBA.size = p.data.size();
    const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
    // Frees only what libwebp allocated itself; external memory is left alone, so the pixels
    // survive on success.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::unexpected(status_text(status));
  }
  still.file_layout = still.picture.layout;
  still.full_width = still.picture.width;
  still.full_height = still.picture.height;
  return still;
}

}  // namespace quillmoor

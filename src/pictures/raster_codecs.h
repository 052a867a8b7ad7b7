// One decoder per raster format for the whole program. Each takes the whole
// file in memory, checks the size it declares against the pixel limit and
// against what the file can hold before allocating, and fails as soon as the
// data runs out; none fills a picture from nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <filesystem>
#include <span>
#include <string>

#include "pictures/picture.h"
#include "pictures/raster_format.h"

namespace quillmoor {

struct StillImage {
  Picture picture;
  uint16_t orientation = 1;  // the EXIF value the file records; 1 when none
  // The size the file declares; larger than the picture when a JPEG was
  // shrunk while decoding.
  uint32_t full_width = 0;
  uint32_t full_height = 0;
  // The layout the codec delivers for this file (what the label names), even
  // when the picture was asked for as RGBA 8-bit directly.
  PixelLayout file_layout = PixelLayout::Rgba8;
};
using StillResult = std::expected<StillImage, std::string>;

// One frame of an animation: the whole canvas, earlier frames composed.
struct CodecFrame {
  Picture rgba;  // Rgba8
  uint32_t delay_num = 0;
  uint32_t delay_den = 0;
  // Where this canvas may differ from the one before; nothing: anywhere.
  std::optional<PixelRect> changed;
};

// The same frame as its source holds it, valid until the source's next call.
struct FrameView {
  std::span<const uint8_t> rgba;  // width x height RGBA 8-bit
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t delay_num = 0;
  uint32_t delay_den = 0;
  std::optional<PixelRect> changed;
};
using FrameViewResult = std::expected<std::optional<FrameView>, std::string>;

// The frames of an animation in order, decoded one at a time so that the
// caller can stop before later frames cost anything.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame, nothing after the last one, or the error of this frame.
  virtual std::expected<std::optional<CodecFrame>, std::string> next() = 0;
  // The same without a copy of the canvas (a source that composes one).
  virtual FrameViewResult view_next();
  // The number of frames the file announces; 0 when it does not say.
  virtual size_t declared_frames() const { return 0; }

 protected:
  // next() for a source that has view_next().
  static std::expected<std::optional<CodecFrame>, std::string> copied(FrameViewResult view);

 private:
  Picture held_;
};
using FrameSourceResult = std::expected<std::unique_ptr<FrameSource>, std::string>;

struct StillWish {
  // > 0: a JPEG may shrink while decoding as far as a thumbnail of this side allows.
  uint32_t fit_side = 0;
  // The caller converts to RGBA 8-bit anyway: a codec that can deliver it
  // directly does (file_layout still names its own layout).
  bool rgba8 = false;
};

// The first picture of `data` decoded as `format`.
StillResult decode_raster_still(std::span<const uint8_t> data, RasterFormat format, StillWish wish = {});

// Animation candidates. The spans must outlive the frame sources.
bool png_is_animated(std::span<const uint8_t> data);
bool webp_is_animated(std::span<const uint8_t> data);
FrameSourceResult open_apng_frames(std::span<const uint8_t> data);
FrameSourceResult open_gif_frames(std::span<const uint8_t> data);
FrameSourceResult open_webp_frames(std::span<const uint8_t> data);

// Per-format still decoders.
StillResult decode_png(std::span<const uint8_t> data, bool rgba8 = false);
// The same read from the file as the decoder asks for its bytes, so that
// they are never held whole beside the pixels. None when the file is no
// still PNG (an animation, another format): the bytes route reads those.
std::optional<StillResult> decode_png_file(const std::filesystem::path& path, bool rgba8);
StillResult decode_jpeg(std::span<const uint8_t> data, StillWish wish);
StillResult decode_gif(std::span<const uint8_t> data);
StillResult decode_webp(std::span<const uint8_t> data);
StillResult decode_tiff(std::span<const uint8_t> data);
StillResult decode_bmp(std::span<const uint8_t> data);
StillResult decode_ico(std::span<const uint8_t> data);
StillResult decode_pnm(std::span<const uint8_t> data);
StillResult decode_tga(std::span<const uint8_t> data);
StillResult decode_dds(std::span<const uint8_t> data);
StillResult decode_hdr(std::span<const uint8_t> data);
StillResult decode_exr(std::span<const uint8_t> data);
StillResult decode_farbfeld(std::span<const uint8_t> data);
StillResult decode_qoi(std::span<const uint8_t> data);
StillResult decode_pcx(std::span<const uint8_t> data);
StillResult decode_avif(std::span<const uint8_t> data);

// A headerless DIB as icons hold it: colour rows then the AND mask, twice
// the picture's height declared.
StillResult decode_icon_dib(std::span<const uint8_t> dib);

}  // namespace quillmoor

/*
 * Converts between the two ways of handing out animation frames: view_next builds a view from an
 * owning frame, and copied builds an owning frame from a view. Errors and the empty end result
 * pass through unchanged.
 */
#include "pictures/raster_codecs.h"

namespace quillmoor {

FrameViewResult FrameSource::view_next() {
  auto frame = next();
  if (!frame) return std::unexpected(frame.error());
  if (!*frame) return std::optional<FrameView>();
  CodecFrame& f = **frame;
  // The pixels move into held_ to outlive the local frame; the next call replaces them.
  held_ = std::move(f.rgba);
  return std::optional<FrameView>(FrameView{held_.data, held_.width, held_.height, f.delay_num, f.delay_den, f.changed});
}

std::expected<std::optional<CodecFrame>, std::string> FrameSource::copied(FrameViewResult view) {
  if (!view) return std::unexpected(view.error());
  if (!*view) return std::optional<CodecFrame>();
  const FrameView& v = **view;
  return std::optional<CodecFrame>(CodecFrame{
      Picture{v.width, v.height, PixelLayout::Rgba8, std::vector<uint8_t>(v.rgba.begin(), v.rgba.end())}, v.delay_num,
      v.delay_den, v.changed});
}

}  // namespace quillmoor

// Windows icons and cursors: the largest picture of the directory, whose
// payload is either a PNG file or a headerless DIB with an AND mask.
#include "pictures/byte_reader.h"
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

StillResult decode_ico(std::span<const uint8_t> data) {
  ByteReader r(data);
  const uint16_t reserved = r.le16(), type = r.le16(), count = r.le16();
  if (!r.ok() || reserved != 0 || (type != 1 && type != 2) || count == 0) return std::unexpected(invalid_image_text("ICO"));
  struct Entry {
    uint32_t area = 0;
    uint16_t bits = 0;
    uint32_t size = 0, offset = 0;
  };
  std::optional<Entry> best;
  for (uint16_t i = 0; i < count; ++i) {
    Entry e;
    const uint32_t w = r.u8(), h = r.u8();
    e.area = (w ? w : 256) * (h ? h : 256);
    r.skip(4);
    e.bits = r.le16();
    e.size = r.le32();
    e.offset = r.le32();
    if (!r.ok()) return std::unexpected(truncated_image_text());
    if (e.size == 0 || uint64_t(e.offset) + e.size > data.size()) continue;  // points outside the file
    if (!best || e.area > best->area || (e.area == best->area && e.bits > best->bits)) best = e;
  }
  if (!best) return std::unexpected(invalid_image_text("ICO"));
  auto payload = data.subspan(best->offset, best->size);
  StillResult still = bytes_start_with(payload, "\x89PNG\r\n\x1a\n") ? decode_png(payload) : decode_icon_dib(payload);
  if (!still) return still;
  still->picture = to_rgba8_picture(std::move(still->picture));
  still->file_layout = PixelLayout::Rgba8;
  still->orientation = 1;
  return still;
}

}  // namespace quillmoor

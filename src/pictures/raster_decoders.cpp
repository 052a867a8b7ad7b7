/*
 * Decodes raster pictures to RGBA 8-bit for callers that name the format up front. The public
 * functions meet in decode(), which checks the content against the named format, runs the codec,
 * turns the picture if asked and works out the full size. The thumbnail route passes a side and
 * wants the turn; the other two pass side 0 and leave orientation alone.
 */
#include "pictures/raster_decoders.h"

#include "pictures/orientation.h"
#include "pictures/raster_codecs.h"
#include "pictures/image_limits.h"
#include "platform/files.h"

namespace quillmoor {

namespace {

// The file's content must be what the caller named. TGA and PCX have no
// signature: they are taken for what nothing else claims.
bool content_matches(std::span<const uint8_t> data, RasterFormat format) {
  // The signature tests read at most the first twelve bytes, so 64 are plenty; the min keeps
  // subspan in range for shorter files.
  auto seen = recognise_raster_format(data.subspan(0, std::min<size_t>(data.size(), 64)));
  if (format == RasterFormat::Tga || format == RasterFormat::Pcx) return !seen;
  return seen == format;
}

std::expected<ShrunkRaster, std::string> decode(std::span<const uint8_t> data, RasterFormat format, uint32_t side,
                                                bool oriented) {
  if (!content_matches(data, format)) return std::unexpected(invalid_image_text(raster_format_name(format)));
  auto still = decode_raster_still(data, format, StillWish{side, true});
  if (!still) return std::unexpected(still.error());
  const uint16_t orientation = oriented ? still->orientation : 1;
  // A full size of 0 means the codec set none, and the picture's own size stands in. Both are read
  // here because the picture is moved away just below.
  const uint32_t declared_w = still->full_width ? still->full_width : still->picture.width;
  const uint32_t declared_h = still->full_height ? still->full_height : still->picture.height;
  Picture picture = apply_exif_orientation(std::move(still->picture), orientation);
  ShrunkRaster r;
  r.image = {picture.width, picture.height, std::move(picture.data)};
  // Orientations 5 to 8 swap the axes: a 4000x3000 file with orientation 6 reports 3000x4000,
  // matching the turned pixels.
  const bool quarter_turn = orientation >= 5 && orientation <= 8;
  r.full_width = quarter_turn ? declared_h : declared_w;
  r.full_height = quarter_turn ? declared_w : declared_h;
  return r;
}

}  // namespace

RasterResult decode_raster_memory(std::span<const uint8_t> data, RasterFormat format) {
  auto r = decode(data, format, 0, false);
  if (!r) return std::unexpected(r.error());
  return std::move(r->image);
}

std::expected<ShrunkRaster, std::string> decode_raster_for_thumbnail(const std::filesystem::path& path,
                                                                     RasterFormat format, uint32_t side) {
  auto bytes = read_picture_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}, format, side, true);
}

RasterResult decode_raster_as(const std::filesystem::path& path, RasterFormat format) {
  auto bytes = read_picture_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto r = decode({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}, format, 0, false);
  if (!r) return std::unexpected(r.error());
  return std::move(r->image);
}

}  // namespace quillmoor

#include "pictures/raster_decoders.h"

#include "pictures/raster_codecs.h"
#include "platform/files.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

// The file's content must be what the caller named. TGA and PCX have no
// signature: they are taken for what nothing else claims.
bool content_matches(std::span<const uint8_t> data, RasterFormat format) {
  auto seen = recognise_raster_format(data.subspan(0, std::min<size_t>(data.size(), 64)));
  if (format == RasterFormat::Tga || format == RasterFormat::Pcx) return !seen;
  return seen == format;
}

std::expected<ShrunkRaster, std::string> decode(std::span<const uint8_t> data, RasterFormat format, uint32_t side) {
  if (!content_matches(data, format)) return std::unexpected(invalid_image_text(raster_format_name(format)));
  auto still = decode_raster_still(data, format, StillWish{side, true});
  if (!still) return std::unexpected(still.error());
  ShrunkRaster r;
  r.image = {still->picture.width, still->picture.height, std::move(still->picture.data)};
  r.full_width = still->full_width ? still->full_width : r.image.width;
  r.full_height = still->full_height ? still->full_height : r.image.height;
  return r;
}

}  // namespace

RasterResult decode_raster_memory(std::span<const uint8_t> data, RasterFormat format) {
  auto r = decode(data, format, 0);
  if (!r) return std::unexpected(r.error());
  return std::move(r->image);
}

std::expected<ShrunkRaster, std::string> decode_raster_for_thumbnail(const std::filesystem::path& path,
                                                                     RasterFormat format, uint32_t side) {
  // A FIFO or device named like a picture is refused, never waited on.
  auto bytes = platform::read_whole_file(path, kMaxRasterFileBytes);
  if (!bytes) return std::unexpected(std::string(tr("Cannot read the file.", "Impossible de lire le fichier.")));
  return decode({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}, format, side);
}

RasterResult decode_raster_as(const std::filesystem::path& path, RasterFormat format) {
  auto r = decode_raster_for_thumbnail(path, format, 0);
  if (!r) return std::unexpected(r.error());
  return std::move(r->image);
}

}  // namespace quillmoor

/*
 * Turns an image file or its bytes into RGBA frames for display, or into one picture at a
 * requested size. The extension picks the route first: SVG is drawn, RAW and system-codec formats
 * go to their decoders, and the rest is recognised from its first bytes. On that last route
 * animations are tried before stills, and decode_image_file and decode_scaled fall back to the
 * system codec when it fails. The reported width and height can be larger than the pixels held,
 * because decoders may deliver a reduced picture. fit_target_size does the size arithmetic for
 * both drawing and resampling.
 */
#include "pictures/image_decode.h"

#include <algorithm>
#include <cmath>

#include "entries/entry_icons.h"
#include "pictures/image_limits.h"
#include "pictures/lanczos_resize.h"
#include "pictures/orientation.h"
#include "pictures/raw_decode.h"
#include "pictures/svg_decode.h"
#include "pictures/system_codecs.h"
#include "platform/files.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

std::string unknown_format_text() {
  return tr("The image format is not recognised.", "Le format de l'image n'est pas reconnu.");
}

// A view only: the string must outlive the span.
std::span<const uint8_t> as_bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

ImageFrame still_frame(Picture picture) {
  Picture rgba = to_rgba8_picture(std::move(picture));
  return {std::move(rgba.data), rgba.width, rgba.height, {}};
}

DecodedImage single(Picture picture, std::string format, std::string detail) {
  DecodedImage d;
  // The size is read before the picture is moved away. Callers holding a reduced or redrawn
  // picture overwrite it afterwards.
  d.width = picture.width;
  d.height = picture.height;
  d.frames.push_back(still_frame(std::move(picture)));
  d.format = std::move(format);
  d.detail = std::move(detail);
  return d;
}

std::expected<DecodedImage, std::string> decode_vector(const std::filesystem::path& path, uint32_t max_side) {
  auto doc = load_svg_tree(path);
  if (!doc) return std::unexpected(doc.error());
  // An absurd declared size keeps its ratio and is reported as drawn.
  const bool absurd = svg_size_absurd(*doc);
  const double k = absurd ? kSvgLargestSide / std::max(doc->width, doc->height) : 1.0;
  const uint32_t w = std::max(svg_side(doc->width * k), 1u), h = std::max(svg_side(doc->height * k), 1u);
  // Enlarging is allowed because a vector stays sharp: a 100 x 50 drawing with max_side 400 is
  // drawn at 400 x 200 and still reported as 100 x 50.
  auto [rw, rh] = fit_target_size(w, h, ResizeSpec::longest_side(max_side), true);
  auto picture = rasterize_svg(*doc, rw, rh);
  if (!picture) return std::unexpected(picture.error());
  DecodedImage d = single(std::move(*picture), "SVG", tr("vector", "vectoriel"));
  d.width = absurd ? rw : w;
  d.height = absurd ? rh : h;
  return d;
}

// The animation route (all of its frames, or the first one as
// FrameKeeping::first_frame_side asks); nothing when the file is not an
// animation of two or more frames and goes on to the still route.
std::expected<std::optional<DecodedImage>, std::string> try_animation(std::span<const uint8_t> data, RasterFormat format,
                                                                     std::string_view extension,
                                                                     const FrameKeeping& keeping) {
  // A placeholder error; each branch that goes on replaces it.
  FrameSourceResult source = std::unexpected(std::string());
  if (format == RasterFormat::Png) {
    if (!png_is_animated(data)) return std::optional<DecodedImage>();
    source = open_apng_frames(data);
  } else if (format == RasterFormat::Gif) {
    // GIF has no test beforehand, so a single-frame file is opened here and sent to the still
    // route by the frame count below.
    source = open_gif_frames(data);
  } else if (format == RasterFormat::WebP) {
    if (!webp_is_animated(data)) return std::optional<DecodedImage>();
    source = open_webp_frames(data);
  } else {
    return std::optional<DecodedImage>();
  }
  // Once a file counts as animated, a failure to open it is an error and does not lead to the
  // still route.
  if (!source) return std::unexpected(source.error());
  // Requiring two declared frames keeps a single-frame file from being labelled as an animation's
  // first frame.
  const bool first_only = keeping.first_frame_side > 0 && (*source)->declared_frames() >= 2;
  FrameKeeping kept = keeping;
  AnimationLimits limits;
  if (first_only) {
    kept.side = keeping.first_frame_side;
    limits.frames = 1;
  }
  auto collected = collect_frames(**source, kept, limits);
  if (!collected) return std::unexpected(collected.error());
  // One frame is not an animation. With first_only a single frame is what was asked for, so it
  // must not be turned away here.
  if (collected->frames.size() < 2 && !first_only) return std::optional<DecodedImage>();
  DecodedImage d;
  d.width = collected->canvas_width;
  d.height = collected->canvas_height;
  d.frames = std::move(collected->frames);
  d.frames_in_file = collected->declared;
  // Stopping after one frame on request is reported by first_frame_only, not as a reduction.
  d.frames_reduced = collected->reduced && !first_only;
  d.first_frame_only = first_only;
  d.format = image_format_label(format, extension);
  d.detail = tr("animated", "anime");
  return std::optional<DecodedImage>(std::move(d));
}

std::expected<RasterDecode, std::string> raster_decode_of(StillResult still, RasterFormat format, bool rgba8,
                                                          uint32_t fit_side) {
  if (!still) return std::unexpected(still.error());
  if (rgba8) still->picture = to_rgba8_picture(std::move(still->picture));
  RasterDecode r;
  r.format = format;
  r.file_layout = still->file_layout;
  r.full_width = still->picture.width;
  r.full_height = still->picture.height;
  // With a fit size the decoder may return fewer pixels than the file has, so the larger figure is
  // reported. A 6000 x 4000 file decoded at 1500 x 1000 with orientation 6 ends as 4000 x 6000
  // after the swap below.
  if (fit_side > 0) {
    r.full_width = std::max(still->full_width, r.full_width);
    r.full_height = std::max(still->full_height, r.full_height);
  }
  // Orientations 5 to 8 turn the picture a quarter.
  if (still->orientation >= 5 && still->orientation <= 8) std::swap(r.full_width, r.full_height);
  r.picture = apply_exif_orientation(std::move(still->picture), still->orientation);
  return r;
}

std::expected<RasterDecode, std::string> still_from_bytes(std::span<const uint8_t> data, std::string_view extension,
                                                          bool rgba8, uint32_t fit_side = 0) {
  // The format is recognised from at most 64 bytes; the min keeps subspan within a shorter file.
  auto format = raster_format_of(data.subspan(0, std::min<size_t>(data.size(), 64)), extension);
  if (!format) return std::unexpected(unknown_format_text());
  return raster_decode_of(decode_raster_still(data, *format, StillWish{fit_side, rgba8}), *format, rgba8, fit_side);
}

// Declared early because decode_raster_route uses it ahead of its definition.
DecodedImage decoded_still(RasterDecode still, std::string_view extension);

std::expected<DecodedImage, std::string> decode_raster_route(const std::filesystem::path& path,
                                                             std::string_view extension, uint32_t fit_side,
                                                             const FrameKeeping& frames) {
  // A still PNG is read from its file as it decodes: its bytes, as large as
  // the picture for a 16-bit one, are never held beside the pixels.
  if (std::optional<StillResult> png = decode_png_file(path, true)) {
    auto still = raster_decode_of(std::move(*png), RasterFormat::Png, true, fit_side);
    if (!still) return std::unexpected(still.error());
    return decoded_still(std::move(*still), extension);
  }
  // Reached when decode_png_file yields no result at all. A result holding an error has already
  // been returned above.
  auto bytes = read_picture_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_image_bytes(as_bytes(*bytes), extension, fit_side, frames);
}

Picture scaled(Picture picture, ResizeSpec resize, bool enlarge) {
  auto [w, h] = fit_target_size(picture.width, picture.height, resize, enlarge);
  // An unchanged size skips the resampling, which would cost time and gain nothing.
  if (w == picture.width && h == picture.height) return picture;
  return resize_lanczos3(picture, w, h);
}

}  // namespace

std::expected<DecodedImage, std::string> decode_image_bytes(std::span<const uint8_t> data, std::string_view extension,
                                                            uint32_t fit_side, const FrameKeeping& frames) {
  auto format = raster_format_of(data.subspan(0, std::min<size_t>(data.size(), 64)), extension);
  if (!format) return std::unexpected(unknown_format_text());
  // Three outcomes: an error ends the decoding, a value is the finished animation, and an empty
  // optional continues to the still route.
  auto animated = try_animation(data, *format, extension, frames);
  if (!animated) return std::unexpected(animated.error());
  if (*animated) return std::move(**animated);
  auto still = still_from_bytes(data, extension, true, fit_side);
  if (!still) return std::unexpected(still.error());
  return decoded_still(std::move(*still), extension);
}

namespace {
DecodedImage decoded_still(RasterDecode still, std::string_view extension) {
  DecodedImage d = single(std::move(still.picture), image_format_label(still.format, extension),
                          std::string(layout_label(still.file_layout)));
  // single recorded the size of the pixels held; the size of the full picture replaces it. Only
  // the picture was moved out of still, so its other fields are still readable.
  d.width = still.full_width;
  d.height = still.full_height;
  return d;
}
}  // namespace

std::string image_file_extension(const std::filesystem::path& path) { return file_name_extension(path); }

std::expected<RasterDecode, std::string> decode_raster_bytes(std::span<const uint8_t> data, std::string_view extension,
                                                             bool rgba8) {
  return still_from_bytes(data, extension, rgba8);
}

std::expected<RasterDecode, std::string> decode_raster_image(const std::filesystem::path& path, bool rgba8) {
  auto bytes = read_picture_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return still_from_bytes(as_bytes(*bytes), image_file_extension(path), rgba8);
}

// max_side bounds vector drawings, while fit_side and frames serve the raster route. RAW and
// system-codec pictures use none of them.
std::expected<DecodedImage, std::string> decode_image_file(const std::filesystem::path& path, uint32_t max_side,
                                                           uint32_t fit_side, const FrameKeeping& frames) {
  const std::string ext = image_file_extension(path);
  if (is_vector_extension(ext)) return decode_vector(path, max_side);
  if (is_raw_extension(ext)) {
    auto picture = decode_raw_image(path);
    if (!picture) return std::unexpected(picture.error());
    return single(std::move(*picture), "RAW (" + ascii_upper(ext) + ")", "RGB 8 bits");
  }
  if (is_wic_extension(ext)) {
    auto picture = decode_with_wic(path);
    if (!picture) return std::unexpected(picture.error());
    return single(std::move(*picture), ascii_upper(ext), "");
  }
  // The system codec gets a second try at whatever the raster route rejects. If both fail, the
  // raster error is the one reported.
  auto raster = decode_raster_route(path, ext, fit_side, frames);
  if (raster) return raster;
  auto wic = decode_with_wic(path);
  if (!wic) return std::unexpected(raster.error());
  return single(std::move(*wic), ascii_upper(ext), "");
}

PictureResult decode_scaled(const std::filesystem::path& path, ResizeSpec resize, bool enlarge) {
  const std::string ext = image_file_extension(path);
  if (is_vector_extension(ext)) {
    auto doc = load_svg_tree(path);
    if (!doc) return std::unexpected(doc.error());
    const uint32_t w = std::max(svg_side(doc->width), 1u), h = std::max(svg_side(doc->height), 1u);
    // The drawing is made directly at the target size, so no resampling follows and enlarge has no
    // effect on vectors.
    auto [rw, rh] = fit_target_size(w, h, resize, true);
    return rasterize_svg(*doc, rw, rh);
  }
  PictureResult picture = std::unexpected(std::string());
  if (is_raw_extension(ext)) {
    picture = decode_raw_image(path);
  } else if (is_wic_extension(ext)) {
    picture = decode_with_wic(path);
  } else {
    auto raster = decode_raster_image(path);
    if (raster) {
      picture = std::move(raster->picture);
    } else {
      picture = decode_with_wic(path);
      if (!picture) return std::unexpected(raster.error());
    }
  }
  if (!picture) return picture;
  return scaled(std::move(*picture), resize, enlarge);
}

std::pair<uint32_t, uint32_t> fit_target_size(uint32_t width, uint32_t height, ResizeSpec resize, bool enlarge) {
  // Zero sides count as 1, which keeps the divisions below from dividing by zero.
  const double w = std::max(width, 1u), h = std::max(height, 1u);
  auto one = [](uint32_t v) { return double(std::max(v, 1u)); };
  using K = ResizeSpec::Kind;
  if (resize.kind == K::Original) return {uint32_t(w), uint32_t(h)};
  if (resize.kind == K::Exact) {
    // Exact ignores the ratio. Without enlarge, the source size stays when both sides already fit:
    // 300 x 200 asked for 400 x 400 remains 300 x 200.
    if (enlarge || w > one(resize.a) || h > one(resize.b)) return {std::max(resize.a, 1u), std::max(resize.b, 1u)};
    return {uint32_t(w), uint32_t(h)};
  }
  double f = 1;
  switch (resize.kind) {
    // The floor also catches zero, negative and NaN percentages; 25 gives a factor of 0.25.
    case K::Percent: f = std::isnan(resize.percent) ? 0.0001 : std::max(double(resize.percent) / 100.0, 0.0001); break;
    // The smaller ratio wins so that both sides fit: 4000 x 3000 in a 1000 x 1000 box gives
    // min(0.25, 0.333), hence 1000 x 750.
    case K::FitBox: f = std::min(one(resize.a) / w, one(resize.b) / h); break;
    case K::Width: f = one(resize.a) / w; break;
    case K::Height: f = one(resize.b) / h; break;
    case K::LongestSide: f = one(resize.a) / std::max(w, h); break;
    default: break;
  }
  // Capping the factor at 1 leaves smaller pictures at their own size.
  if (!enlarge) f = std::isnan(f) ? 1 : std::min(f, 1.0);
  auto side = [](double v) {
    const double r = std::round(v);  // half away from zero
    // Clamped before the cast, since converting a double outside the range of uint32_t is
    // undefined.
    const double c = std::clamp(r, 0.0, 4294967295.0);
    // A thin picture keeps at least one pixel: 1000 x 1 at a factor of 0.25 gives 250 x 1, not 250
    // x 0.
    return std::max(uint32_t(c), 1u);
  };
  return {side(w * f), side(h * f)};
}

}  // namespace quillmoor

// JPEG through libjpeg-turbo. For thumbnails the decoder shrinks by 1/2, 1/4
// or 1/8 in the DCT domain while the result still covers the thumbnail: a
// 4000 x 3000 photo for 420 pixels is decoded at 500 x 375, some fifty times
// less work than the full picture. Running out of data is an error: libjpeg
// itself would only warn and fill the rest of the picture with grey.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>

#include "pictures/exif_orientation.h"
#include "pictures/image_limits.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

namespace {

// Huffman coding spends at least one bit on every 8 x 8 block of the full-
// resolution component, so a byte holds at most 512 pixels; twice that
// leaves room. Arithmetic-coded files of flat pictures can do better and are
// refused past this.
constexpr uint64_t kJpegPixelsPerByte = 1024;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool ran_out = false;
};

[[noreturn]] void on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

// Warnings stay off stderr; the two that mean the data ended stop the decode.
void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (errors->pub.msg_code == JWRN_JPEG_EOF || errors->pub.msg_code == JWRN_HIT_MARKER) {
    errors->ran_out = true;
    std::longjmp(errors->jump, 1);
  }
}

uint32_t scaled_side(uint32_t side, uint32_t denom) { return (side + denom - 1) / denom; }

// The same arithmetic as the thumbnail fit: shrink to fit side x side.
std::pair<uint32_t, uint32_t> fit(uint32_t w, uint32_t h, uint32_t side) {
  if (w <= side && h <= side) return {w, h};
  const double ratio = std::min(double(side) / w, double(side) / h);
  return {uint32_t(std::max(1.0, std::round(w * ratio))), uint32_t(std::max(1.0, std::round(h * ratio)))};
}

// The largest of 8, 4, 2 (else 1) whose reduced picture still holds the
// thumbnail of the full one.
uint32_t pick_denominator(uint32_t w, uint32_t h, uint32_t fit_side) {
  if (fit_side == 0) return 1;
  auto [tw, th] = fit(w, h, fit_side);
  for (uint32_t denom : {8u, 4u, 2u})
    if (scaled_side(w, denom) >= tw && scaled_side(h, denom) >= th) return denom;
  return 1;
}

// Adobe CMYK is stored inverted: 255 means no ink.
void cmyk_to_rgb(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t out_channels) {
  for (uint32_t x = 0; x < width; ++x, in += 4, out += out_channels) {
    const unsigned k = in[3];
    out[0] = uint8_t(in[0] * k / 255);
    out[1] = uint8_t(in[1] * k / 255);
    out[2] = uint8_t(in[2] * k / 255);
    if (out_channels == 4) out[3] = 255;
  }
}

enum class Outcome { Ok, TooLarge, RanOut, Invalid };

// No C++ object with a destructor is created between setjmp and the end:
// only the caller's `out` and `scratch` change, which a jump leaves valid.
Outcome decode(std::span<const uint8_t> data, StillWish wish, StillImage& out, std::vector<uint8_t>& scratch) {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = on_error;
  errors.pub.emit_message = on_message;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return errors.ran_out ? Outcome::RanOut : Outcome::Invalid;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = 1l << 30;
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  out.full_width = cinfo.image_width;
  out.full_height = cinfo.image_height;
  if (!raster_size_allowed(out.full_width, out.full_height)) {
    jpeg_destroy_decompress(&cinfo);
    return Outcome::TooLarge;
  }
  if (uint64_t(out.full_width) * out.full_height > std::max<uint64_t>(data.size(), 1) * kJpegPixelsPerByte) {
    jpeg_destroy_decompress(&cinfo);
    return Outcome::RanOut;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  out.file_layout = grey ? PixelLayout::L8 : PixelLayout::Rgb8;
  const PixelLayout layout = wish.rgba8 ? PixelLayout::Rgba8 : out.file_layout;
  cinfo.out_color_space = cmyk ? JCS_CMYK : layout == PixelLayout::Rgba8 ? JCS_EXT_RGBA : grey ? JCS_GRAYSCALE : JCS_EXT_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = pick_denominator(out.full_width, out.full_height, wish.fit_side);
  jpeg_start_decompress(&cinfo);
  Picture& p = out.picture;
  p.width = cinfo.output_width;
  p.height = cinfo.output_height;
  p.layout = layout;
  const size_t row_bytes = p.row_bytes();
  const size_t bytes = row_bytes * p.height;
  // Rows are decoded into a small buffer that stays in cache and appended:
  // the picture's buffer is written once, not zeroed first and then decoded.
  reserve_pixel_buffer(p.data, bytes);
  const size_t decoded_bytes = cmyk ? size_t(p.width) * 4 : row_bytes;
  scratch.resize(decoded_bytes + (cmyk ? row_bytes : 0));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = scratch.data();
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    const uint8_t* done = scratch.data();
    if (cmyk) {
      cmyk_to_rgb(scratch.data(), scratch.data() + decoded_bytes, p.width, layout_channels(layout));
      done += decoded_bytes;
    }
    p.data.insert(p.data.end(), done, done + row_bytes);
  }
  p.data.resize(bytes);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return Outcome::Ok;
}

}  // namespace

StillResult decode_jpeg(std::span<const uint8_t> data, StillWish wish) {
  if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8) return std::unexpected(invalid_image_text("JPEG"));
  StillImage result;
  std::vector<uint8_t> scratch;
  switch (decode(data, wish, result, scratch)) {
    case Outcome::Ok: break;
    case Outcome::TooLarge: return std::unexpected(raster_too_large_text(result.full_width, result.full_height));
    case Outcome::RanOut: return std::unexpected(truncated_image_text());
    case Outcome::Invalid: return std::unexpected(invalid_image_text("JPEG"));
  }
  result.orientation = jpeg_exif_orientation(data);
  return result;
}

}  // namespace quillmoor

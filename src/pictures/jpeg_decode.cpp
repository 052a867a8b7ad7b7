// JPEG through libjpeg-turbo. For thumbnails the decoder shrinks by 1/2, 1/4
// or 1/8 in the DCT domain while the result still covers the thumbnail: a
// 4000 x 3000 photo for 420 pixels is decoded at 500 x 375, some fifty times
// less work than the full picture.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include <csetjmp>

#include "pictures/image_thumbnail.h"
#include "text/lang.h"
#include "pictures/raster_decoders.h"

namespace quillmoor {

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
// Warnings (damaged data that libjpeg works around) stay off stderr.
void on_message(j_common_ptr) {}

std::string jpeg_error_text() {
  return std::string(tr("The file is not a valid JPEG image.", "Le fichier n'est pas une image JPEG valide."));
}

uint32_t scaled_side(uint32_t side, uint32_t denom) { return (side + denom - 1) / denom; }

// The largest of 8, 4, 2 (else 1) whose reduced picture still holds the
// thumbnail of the full one.
uint32_t pick_denominator(uint32_t w, uint32_t h, uint32_t fit_side) {
  if (fit_side == 0) return 1;
  auto [tw, th] = thumbnail_fit_size(w, h, fit_side);
  for (uint32_t denom : {8u, 4u, 2u})
    if (scaled_side(w, denom) >= tw && scaled_side(h, denom) >= th) return denom;
  return 1;
}

// Adobe CMYK is stored inverted: 255 means no ink.
void cmyk_to_rgba(uint8_t* row, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    uint8_t* p = row + x * 4;
    const unsigned k = p[3];
    p[0] = uint8_t(p[0] * k / 255);
    p[1] = uint8_t(p[1] * k / 255);
    p[2] = uint8_t(p[2] * k / 255);
    p[3] = 255;
  }
}

// No C++ object with a destructor lives across setjmp: only plain data and
// the caller's `out`, which a jump leaves as it is.
bool decode(std::span<const uint8_t> data, uint32_t fit_side, RasterImage& out, uint32_t& full_w, uint32_t& full_h,
            bool& too_large) {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = on_error;
  errors.pub.output_message = on_message;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  full_w = cinfo.image_width;
  full_h = cinfo.image_height;
  if (!raster_size_allowed(full_w, full_h)) {
    too_large = true;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  cinfo.scale_num = 1;
  cinfo.scale_denom = pick_denominator(full_w, full_h, fit_side);
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.pixels.resize(size_t(out.width) * out.height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.pixels.data() + size_t(cinfo.output_scanline) * out.width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (cmyk) cmyk_to_rgba(row, out.width);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

std::expected<ShrunkRaster, std::string> decode_jpeg_memory(std::span<const uint8_t> data, uint32_t fit_side) {
  ShrunkRaster result;
  bool too_large = false;
  if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) return std::unexpected(jpeg_error_text());
  if (!decode(data, fit_side, result.image, result.full_width, result.full_height, too_large))
    return std::unexpected(too_large ? raster_too_large_text(result.full_width, result.full_height)
                                     : jpeg_error_text());
  return result;
}

}  // namespace quillmoor

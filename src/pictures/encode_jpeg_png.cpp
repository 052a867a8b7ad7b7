/*
 * Compresses pictures to JPEG and PNG in memory, through libjpeg and libpng. Both libraries report
 * fatal errors through a callback that must not return, so the callbacks save the message and jump
 * back into the encoder, which frees the library's state and returns the text as an error. Output
 * gathers in a buffer that libjpeg allocates, or in a PngSink filled piece by piece.
 */
#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <bit>

#include "pictures/image_encode.h"

namespace quillmoor {

namespace {

// mgr has to stay the first member: libjpeg only knows a pointer to it, and jpeg_fail casts that
// pointer back to the whole structure.
struct JpegFailure {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

// Replaces libjpeg's default handler, which would end the process. The message is formatted before
// the jump, while cinfo is still intact.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  auto* f = reinterpret_cast<JpegFailure*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, f->message);
  std::longjmp(f->jump, 1);
}

struct PngSink {
  std::vector<uint8_t> bytes;
  std::string error;
};

void png_write_bytes(png_structp png, png_bytep data, size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + n);
}
void png_flush_none(png_structp) {}
void png_on_error(png_structp png, png_const_charp message) {
  static_cast<PngSink*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}
// Warnings are dropped; without a handler libpng would print them to stderr.
void png_on_warning(png_structp, png_const_charp) {}

}  // namespace

EncodedBytes encode_jpeg(const Picture& rgb8, uint8_t quality) {
  if (rgb8.layout != PixelLayout::Rgb8) return std::unexpected(std::string("JPEG: RGB 8-bit expected"));
  jpeg_compress_struct cinfo;
  JpegFailure failure;
  cinfo.err = jpeg_std_error(&failure.mgr);
  // Set after jpeg_std_error, which fills in every handler and would overwrite this one.
  failure.mgr.error_exit = jpeg_fail;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Everything the jump skips is plain data; the library's memory is freed below.
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return std::unexpected(std::string(failure.message));
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = rgb8.width;
  cinfo.image_height = rgb8.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Quality 0 is raised to 1 and anything above 100 lowered to it. It has to follow
  // jpeg_set_defaults, which sets its own quality.
  jpeg_set_quality(&cinfo, std::clamp<int>(quality, 1, 100), TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t row = rgb8.row_bytes();
  // jpeg_write_scanlines advances next_scanline, so the library's counter drives the loop and
  // picks the row.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = const_cast<JSAMPROW>(rgb8.data.data() + row * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  // Finishing flushes the last bytes and sets out and size, so the copy below must wait for it.
  // The buffer comes from malloc and is released with free.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

EncodedBytes encode_png(const Picture& picture) {
  // Greyscale is accepted only at 16 bits; L8, La8 and the float layouts end in the error.
  int colour = 0;
  switch (picture.layout) {
    case PixelLayout::Rgb8: case PixelLayout::Rgb16: colour = PNG_COLOR_TYPE_RGB; break;
    case PixelLayout::Rgba8: case PixelLayout::Rgba16: colour = PNG_COLOR_TYPE_RGBA; break;
    case PixelLayout::L16: colour = PNG_COLOR_TYPE_GRAY; break;
    case PixelLayout::La16: colour = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    default: return std::unexpected(std::string("PNG: unsupported pixel layout"));
  }
  PngSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_on_error, png_on_warning);
  if (!png) return std::unexpected(std::string("PNG: out of memory"));
  png_infop info = png_create_info_struct(png);
  // Any libpng error in the calls below lands here a second time with a nonzero value. An empty
  // message means that creating info failed without a report.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::unexpected("PNG: " + (sink.error.empty() ? std::string("out of memory") : sink.error));
  }
  png_set_write_fn(png, &sink, png_write_bytes, png_flush_none);
  png_set_compression_level(png, 9);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  const int depth = int(layout_sample_bytes(picture.layout)) * 8;
  png_set_IHDR(png, info, picture.width, picture.height, depth, colour, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // PNG stores 16-bit samples high byte first, so 0x1234, held as 34 12 on a little-endian
  // machine, must be swapped. The swap is set after png_write_info so that it applies to the rows.
  if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  const size_t row = picture.row_bytes();
  for (uint32_t y = 0; y < picture.height; ++y)
    png_write_row(png, const_cast<png_bytep>(picture.data.data() + row * y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::move(sink.bytes);
}

}  // namespace quillmoor

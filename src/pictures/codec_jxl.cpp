// JPEG XL through libjxl: the first frame, oriented by the decoder.
#include <algorithm>
#include <jxl/decode.h>

#include "pictures/image_limits.h"
#include "pictures/system_codecs.h"

namespace quillmoor {

// Runs libjxl's event loop until the first frame is complete and returns it as RGBA 8-bit. The
// basic info event fixes the picture's size, the buffer request then allocates pixels to match,
// and the full image event returns them. The guard destroys the decoder on every return, and the
// decoder reads straight from the caller's bytes.
PictureResult decode_jxl(std::span<const uint8_t> data) {
  JxlDecoder* dec = JxlDecoderCreate(nullptr);
  if (!dec) return std::unexpected(std::string("libjxl: out of memory"));
  struct Guard {
    JxlDecoder* d;
    ~Guard() { JxlDecoderDestroy(d); }
  } guard{dec};
  if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec, data.data(), data.size()) != JXL_DEC_SUCCESS)
    return std::unexpected(invalid_image_text("JPEG XL"));
  // The whole file was handed over at once, so a later request for more input can only mean that
  // it is cut short.
  JxlDecoderCloseInput(dec);
  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  Picture p{0, 0, PixelLayout::Rgba8, {}};
  while (true) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
    switch (status) {
      case JXL_DEC_ERROR: return std::unexpected(invalid_image_text("JPEG XL"));
      case JXL_DEC_NEED_MORE_INPUT: return std::unexpected(truncated_image_text());
      case JXL_DEC_BASIC_INFO: {
        JxlBasicInfo info;
        if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) return std::unexpected(invalid_image_text("JPEG XL"));
        if (!raster_size_allowed(info.xsize, info.ysize)) return std::unexpected(raster_too_large_text(info.xsize, info.ysize));
        const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
        p.width = turned ? info.ysize : info.xsize;
        p.height = turned ? info.xsize : info.ysize;
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        size_t size = 0;
        // Align 0 in the format means unpadded rows, so the size must be exactly width * height *
        // 4; a 10 x 5 picture needs 200 bytes. The decoder writes into p.data from here on, so it
        // must not be resized again.
        if (JxlDecoderImageOutBufferSize(dec, &format, &size) != JXL_DEC_SUCCESS ||
            size != size_t(p.width) * p.height * 4)
          return std::unexpected(invalid_image_text("JPEG XL"));
        p.data.resize(size);
        if (JxlDecoderSetImageOutBuffer(dec, &format, p.data.data(), p.data.size()) != JXL_DEC_SUCCESS)
          return std::unexpected(invalid_image_text("JPEG XL"));
        break;
      }
      case JXL_DEC_FULL_IMAGE:
      case JXL_DEC_SUCCESS:
        // Still empty if the stream ended without asking for a pixel buffer.
        if (p.data.empty()) return std::unexpected(invalid_image_text("JPEG XL"));
        return p;
      default: break;
    }
  }
}

}  // namespace quillmoor

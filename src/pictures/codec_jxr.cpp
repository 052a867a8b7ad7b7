// JPEG XR (HD Photo) through jxrlib, read from memory and converted by the
// library to RGB or RGBA 8-bit.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pictures/image_limits.h"
#include "pictures/system_codecs.h"

extern "C" {
#include <JXRGlue.h>
}
// jxrlib's headers define these as macros.
#undef min
#undef max

namespace quillmoor {

PictureResult decode_jxr(std::span<const uint8_t> data) {
  PKImageDecode* decoder = nullptr;
  PKCodecFactory* factory = nullptr;
  PKFormatConverter* converter = nullptr;
  WMPStream* stream = nullptr;
  auto done = [&](PictureResult r) {
    if (converter) converter->Release(&converter);
    if (decoder) decoder->Release(&decoder);  // owns the stream once initialised
    else if (stream) CloseWS_Memory(&stream);
    if (factory) factory->Release(&factory);
    return r;
  };
  const std::string invalid = invalid_image_text("JPEG XR");
  // The library keeps the pointer but only reads through it.
  if (Failed(CreateWS_Memory(&stream, const_cast<uint8_t*>(data.data()), data.size())) ||
      Failed(PKImageDecode_Create_WMP(&decoder)))
    return done(std::unexpected(invalid));
  if (Failed(decoder->Initialize(decoder, stream))) {
    decoder->Release(&decoder);
    CloseWS_Memory(&stream);
    return done(std::unexpected(invalid));
  }
  decoder->fStreamOwner = TRUE;
  // jxrlib reads past the end of its buffer as if the data were there: the
  // coded planes the container names must lie inside the file.
  const WmpDEMisc& planes = decoder->WMP.wmiDEMisc;
  const auto ends_inside = [&](uint64_t at, uint64_t size) { return size > 0 && at + size <= data.size(); };
  if (!ends_inside(planes.uImageOffset, planes.uImageByteCount) ||
      (planes.uAlphaByteCount && !ends_inside(planes.uAlphaOffset, planes.uAlphaByteCount)))
    return done(std::unexpected(truncated_image_text()));
  I32 w = 0, h = 0;
  decoder->GetSize(decoder, &w, &h);
  if (w <= 0 || h <= 0 || !raster_size_allowed(uint64_t(w), uint64_t(h)))
    return done(std::unexpected(raster_too_large_text(uint64_t(std::max(w, 0)), uint64_t(std::max(h, 0)))));
  PKPixelInfo info{};
  PKPixelFormatGUID source;
  decoder->GetPixelFormat(decoder, &source);
  info.pGUIDPixFmt = &source;
  const bool alpha = !Failed(PixelFormatLookup(&info, LOOKUP_FORWARD)) && (info.grBit & PK_pixfmtHasAlpha);
  if (Failed(PKCreateCodecFactory(&factory, WMP_SDK_VERSION)) || Failed(factory->CreateFormatConverter(&converter)))
    return done(std::unexpected(invalid));
  char extension[] = ".tif";
  if (Failed(converter->Initialize(converter, decoder, extension,
                                   alpha ? GUID_PKPixelFormat32bppRGBA : GUID_PKPixelFormat24bppRGB)))
    return done(std::unexpected(invalid));
  const uint32_t channels = alpha ? 4 : 3;
  // The library wants rows of whole 128-byte units.
  const size_t stride = (size_t(w) * channels + 127) / 128 * 128;
  std::vector<uint8_t> buffer(stride * size_t(h));
  PKRect rect{0, 0, w, h};
  if (Failed(converter->Copy(converter, &rect, buffer.data(), U32(stride)))) return done(std::unexpected(truncated_image_text()));
  Picture p{uint32_t(w), uint32_t(h), PixelLayout::Rgba8, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
  for (I32 y = 0; y < h; ++y) {
    const uint8_t* src = &buffer[size_t(y) * stride];
    uint8_t* dst = &p.data[size_t(y) * size_t(w) * 4];
    if (alpha) {
      std::memcpy(dst, src, size_t(w) * 4);
    } else {
      for (I32 x = 0; x < w; ++x, src += 3, dst += 4) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
    }
  }
  return done(std::move(p));
}

}  // namespace quillmoor

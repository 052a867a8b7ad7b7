// JPEG XR (HD Photo) through jxrlib, read from memory and converted by the
// library to RGB or RGBA 8-bit. jxrlib's entropy decoder follows damaged
// data to reads far outside its tables, so it runs in a forked copy of the
// process: a fault there is a damaged file, not a crash.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pictures/image_limits.h"
#include "pictures/system_codecs.h"
#include "platform/isolated_call.h"

extern "C" {
#include <JXRGlue.h>
}
// jxrlib's headers define these as macros.
#undef min
#undef max

namespace quillmoor {

namespace {

// jxrlib asserts, and so aborts the program, on some values of a damaged
// container: an orientation out of range, or descriptive metadata of an
// unexpected type. The copy it reads is checked first, and the descriptive
// entries (never needed for the pixels) are renamed to a tag it skips.
bool sanitise_container(std::vector<uint8_t>& file) {
  auto u16 = [&](size_t at) { return uint16_t(file[at] | file[at + 1] << 8); };
  auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  if (file.size() < 8) return false;
  const uint64_t ifd = u32(4);
  if (ifd + 2 > file.size()) return false;
  const uint16_t count = u16(ifd);
  if (ifd + 2 + uint64_t(count) * 12 > file.size()) return false;
  static constexpr uint16_t kDescriptive[] = {0x010D, 0x010E, 0x010F, 0x0110, 0x011D, 0x0129, 0x0131,
                                              0x0132, 0x013B, 0x013C, 0x4746, 0x4749, 0x8298, 0x9C9B};
  for (uint16_t i = 0; i < count; ++i) {
    const size_t at = size_t(ifd) + 2 + size_t(i) * 12;
    const uint16_t tag = u16(at);
    if (tag == 0xBC02 && u32(at + 8) >= 8) return false;  // orientation
    if (std::find(std::begin(kDescriptive), std::end(kDescriptive), tag) != std::end(kDescriptive))
      file[at] = file[at + 1] = 0xFF;
  }
  return true;
}

PictureResult decode_in_this_process(std::span<const uint8_t> input) {
  std::vector<uint8_t> file(input.begin(), input.end());
  if (!sanitise_container(file)) return std::unexpected(invalid_image_text("JPEG XR"));
  const std::span<const uint8_t> data(file);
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
  if (Failed(CreateWS_Memory(&stream, file.data(), file.size())) ||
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

// What the copy hands back: 'P', width, height and the RGBA rows, or 'E' and
// the error text.
std::string encode_result(const PictureResult& r) {
  if (!r) return "E" + r.error();
  std::string out(1 + 8 + r->data.size(), 'P');
  const uint32_t size[2] = {r->width, r->height};
  std::memcpy(out.data() + 1, size, 8);
  std::memcpy(out.data() + 9, r->data.data(), r->data.size());
  return out;
}

PictureResult decode_result(const std::string& bytes) {
  if (!bytes.empty() && bytes[0] == 'E') return std::unexpected(bytes.substr(1));
  uint32_t size[2] = {0, 0};
  if (bytes.size() < 9 || bytes[0] != 'P') return std::unexpected(invalid_image_text("JPEG XR"));
  std::memcpy(size, bytes.data() + 1, 8);
  if (bytes.size() - 9 != uint64_t(size[0]) * size[1] * 4) return std::unexpected(invalid_image_text("JPEG XR"));
  Picture p{size[0], size[1], PixelLayout::Rgba8, {}};
  size_pixel_buffer(p.data, bytes.size() - 9);
  std::memcpy(p.data.data(), bytes.data() + 9, p.data.size());
  return p;
}

}  // namespace

PictureResult decode_jxr(std::span<const uint8_t> input) {
  // Generous for the largest picture allowed; a loop on damaged data ends here.
  constexpr std::chrono::seconds kLimit{60};
  auto bytes = platform::run_isolated([&] { return encode_result(decode_in_this_process(input)); }, kLimit);
  if (!bytes) return std::unexpected(invalid_image_text("JPEG XR"));
  return decode_result(*bytes);
}

}  // namespace quillmoor

// GIF: one frame with a palette made by median cut over a 15-bit histogram.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "pictures/image_encode.h"

namespace quillmoor {

namespace {

constexpr uint32_t kBuckets = 1u << 15;  // 5 bits a channel
// Alpha becomes a yes or no: 127 is written as transparent, 128 as fully opaque.
constexpr uint8_t kOpaqueFrom = 128;

// Keeps the top five bits of each channel, red highest: (255, 128, 0) gives 31, 16, 0 and so
// bucket 31 * 1024 + 16 * 32 = 32256.
uint32_t bucket_of(const uint8_t* p) { return uint32_t(p[0] >> 3) << 10 | uint32_t(p[1] >> 3) << 5 | (p[2] >> 3); }

struct Box {
  std::vector<uint32_t> buckets;  // indices into the histogram
  uint64_t pixels = 0;
};

// The sums keep full 8-bit values, so a palette colour can be finer than the 5-bit buckets that
// choose it.
struct Sums {
  std::vector<uint64_t> count, r, g, b;
  Sums() : count(kBuckets), r(kBuckets), g(kBuckets), b(kBuckets) {}
};

// Undoes bucket_of for one channel: c of 0, 1, 2 shifts by 10, 5, 0, giving red, green, blue in 0
// to 31.
int channel(uint32_t bucket, int c) { return int(bucket >> (10 - 5 * c)) & 31; }

// Splits the box with the most pixels along its widest channel at the median.
std::vector<Box> median_cut(const Sums& s, std::vector<uint32_t> used, size_t colours) {
  std::vector<Box> boxes;
  Box all{std::move(used), 0};
  for (uint32_t k : all.buckets) all.pixels += s.count[k];
  boxes.push_back(std::move(all));
  while (boxes.size() < colours) {
    // boxes.size() serves as "none found". Boxes with a single bucket cannot be split and are
    // passed over, so a picture with few colours stops early with fewer boxes than allowed.
    size_t pick = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].buckets.size() > 1 && (pick == boxes.size() || boxes[i].pixels > boxes[pick].pixels)) pick = i;
    if (pick == boxes.size()) break;
    // This reference is good only until the push_back below, which may move the boxes.
    Box& box = boxes[pick];
    int widest = 0, span = -1;
    for (int c = 0; c < 3; ++c) {
      int lo = 31, hi = 0;
      for (uint32_t k : box.buckets) lo = std::min(lo, channel(k, c)), hi = std::max(hi, channel(k, c));
      if (hi - lo > span) span = hi - lo, widest = c;
    }
    std::sort(box.buckets.begin(), box.buckets.end(),
              [&](uint32_t a, uint32_t b) { return channel(a, widest) < channel(b, widest); });
    uint64_t half = 0;
    size_t cut = 0;
    // Moves whole buckets to the lower half while they fit in half the pixels. Counts 5, 3, 2 cut
    // after the first: 5 fits in 10 / 2, 5 + 3 does not. The size test leaves at least one bucket
    // for the upper box.
    while (cut + 1 < box.buckets.size() && half + s.count[box.buckets[cut]] <= box.pixels / 2)
      half += s.count[box.buckets[cut++]];
    // With counts 8, 1, 1 the first bucket alone exceeds half and cut is still 0; at least one
    // bucket must stay in the lower box, or the split would make no progress.
    cut = std::max<size_t>(cut, 1);
    Box upper;
    upper.buckets.assign(box.buckets.begin() + long(cut), box.buckets.end());
    box.buckets.resize(cut);
    box.pixels = 0;
    for (uint32_t k : box.buckets) box.pixels += s.count[k];
    for (uint32_t k : upper.buckets) upper.pixels += s.count[k];
    boxes.push_back(std::move(upper));
  }
  return boxes;
}

// giflib takes a return value other than n as a failed write.
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

std::string gif_text(int code) {
  const char* t = GifErrorString(code);
  return std::string("GIF: ") + (t ? t : "encoding failed");
}

}  // namespace

EncodedBytes encode_gif(const Picture& rgba8) {
  if (rgba8.layout != PixelLayout::Rgba8) return std::unexpected(std::string("GIF: RGBA 8-bit expected"));
  if (rgba8.width > 0xFFFF || rgba8.height > 0xFFFF)
    return std::unexpected(std::string("GIF: picture too large (65535 x 65535 at most)"));
  const size_t n = size_t(rgba8.width) * rgba8.height;
  const uint8_t* px = rgba8.data.data();
  Sums sums;
  bool transparent = false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = px + i * 4;
    // Transparent pixels stay out of the histogram, so their hidden colours take no palette
    // entries.
    if (p[3] < kOpaqueFrom) {
      transparent = true;
      continue;
    }
    const uint32_t k = bucket_of(p);
    ++sums.count[k];
    sums.r[k] += p[0];
    sums.g[k] += p[1];
    sums.b[k] += p[2];
  }
  std::vector<uint32_t> used;
  for (uint32_t k = 0; k < kBuckets; ++k)
    if (sums.count[k]) used.push_back(k);
  // One of the 256 entries is kept back for the transparent index when it is needed.
  const size_t colours = transparent ? 255 : 256;
  std::vector<Box> boxes = median_cut(sums, std::move(used), colours);

  // Palette entry of each box: the mean of its pixels; each bucket maps to its box.
  std::vector<std::array<uint8_t, 3>> palette;
  std::vector<uint8_t> index_of(kBuckets, 0);
  for (const Box& box : boxes) {
    uint64_t c = 0, r = 0, g = 0, b = 0;
    for (uint32_t k : box.buckets) c += sums.count[k], r += sums.r[k], g += sums.g[k], b += sums.b[k];
    // A fully transparent picture leaves one box with no buckets; the 1 avoids dividing by zero
    // and gives a black entry.
    c = std::max<uint64_t>(c, 1);
    for (uint32_t k : box.buckets) index_of[k] = uint8_t(palette.size());
    // Adding c / 2 rounds to nearest: reds 10 and 13 sum to 23, and (23 + 1) / 2 gives 12.
    palette.push_back({uint8_t((r + c / 2) / c), uint8_t((g + c / 2) / c), uint8_t((b + c / 2) / c)});
  }
  // The entry after the last box. If nothing is transparent the value is never used, as no pixel
  // then falls below kOpaqueFrom.
  const uint8_t clear_index = uint8_t(palette.size());
  if (transparent) palette.push_back({0, 0, 0});
  // A GIF colour table holds a power of two entries, 2 at least: 3 colours need 2 bits and a table
  // of 4, 256 need 8 bits.
  int bits = 1;
  while ((1u << bits) < palette.size()) ++bits;
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  if (!map) return std::unexpected(gif_text(E_GIF_ERR_NOT_ENOUGH_MEM));
  for (size_t i = 0; i < palette.size(); ++i)
    map->Colors[i] = GifColorType{palette[i][0], palette[i][1], palette[i][2]};

  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &error);
  if (!gif) {
    GifFreeMapObject(map);
    return std::unexpected(gif_text(error));
  }
  // The error code is read before closing, because EGifCloseFile frees gif. The map remains ours
  // to free on every path.
  auto fail = [&]() -> EncodedBytes {
    const int code = gif->Error;
    int ignored = 0;
    EGifCloseFile(gif, &ignored);
    GifFreeMapObject(map);
    return std::unexpected(gif_text(code));
  };
  // Must precede the screen descriptor, which writes the version header; the transparency
  // extension belongs to GIF89.
  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, int(rgba8.width), int(rgba8.height), bits, 0, map) == GIF_ERROR) return fail();
  // The graphics control block applies to the image that follows it, so it goes out before the
  // image descriptor.
  if (transparent) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, clear_index};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR) return fail();
  }
  if (EGifPutImageDesc(gif, 0, 0, int(rgba8.width), int(rgba8.height), false, nullptr) == GIF_ERROR) return fail();
  std::vector<GifPixelType> line(rgba8.width);
  for (uint32_t y = 0; y < rgba8.height; ++y) {
    const uint8_t* p = px + rgba8.row_bytes() * y;
    // Uses the same threshold and bucket function as the counting pass, so each opaque pixel finds
    // a bucket that was given a box.
    for (uint32_t x = 0; x < rgba8.width; ++x, p += 4) line[x] = p[3] < kOpaqueFrom ? clear_index : index_of[bucket_of(p)];
    if (EGifPutLine(gif, line.data(), int(rgba8.width)) == GIF_ERROR) return fail();
  }
  if (EGifCloseFile(gif, &error) == GIF_ERROR) {
    GifFreeMapObject(map);
    return std::unexpected(gif_text(error));
  }
  GifFreeMapObject(map);
  return out;
}

}  // namespace quillmoor

// What an animation may cost: the viewer's plan for keeping frames, frames
// shrunk as they come (only the part that changed), the limits on frames
// decoded, and thumbnails that stop at the first frame of a hostile file.
#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <string>

#include "hostile_animations.h"
#include "peak_memory.h"
#include "picture_fixtures.h"
#include "pictures/image_decode.h"
#include "pictures/image_thumbnail.h"
#include "pictures/raster_codecs.h"
#include "pictures/triangle_resize.h"
#include "temp_dir.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

FrameKeeping within(uint32_t side) {
  FrameKeeping k;
  k.side = side;
  return k;
}

TEST(AnimationPlan, LongLargeAnimationsKeepEveryFrameShrunkWithinTheLimits) {
  struct Case {
    uint32_t w, h;
    size_t declared;
    uint32_t kept_w, kept_h;
    size_t most;
  };
  for (Case c : {
           Case{3840, 2160, 300, 1092, 614, 517},    // a 4K GIF of 300 frames plays whole, shrunk
           Case{3840, 2160, 2000, 832, 468, 517},    // ...of 2000: its first 517 frames
           Case{3840, 2160, 24, 3840, 2160, 517},    // 24 frames fit at full size
           Case{720652, 9, 400, 16384, 1, 662},      // the texture limit shrinks it enough
           Case{100, 100, 20, 100, 100, 20000},      // small ones stay as they are
           Case{20000, 10000, 2, 14188, 7094, 21},   // texture limit, then memory
           Case{1280, 720, 4000, 682, 384, 4660},    // no smaller than 512 x 512 worth of pixels
           Case{10000, 10000, 1000, 2189, 2189, 42}, // the largest canvas: 42 frames decoded
       }) {
    const AnimationPlan p = plan_animation(c.w, c.h, c.declared, 16384);
    EXPECT_EQ(p.width, c.kept_w) << c.w << "x" << c.h << " " << c.declared;
    EXPECT_EQ(p.height, c.kept_h) << c.w << "x" << c.h << " " << c.declared;
    EXPECT_EQ(p.most_frames, c.most) << c.w << "x" << c.h << " " << c.declared;
    EXPECT_LE(uint64_t(c.w) * c.h * p.most_frames, kAnimationWorkLimit);
    // Above the floor, every frame that is decoded fits in the memory limit.
    if (uint64_t(p.width) * p.height > kAnimationLeastKeptPixels) {
      EXPECT_LE(uint64_t(p.width) * p.height * 4 * std::min(c.declared, p.most_frames), kAnimationByteLimit);
    }
  }
}

struct Hostile {
  const char* name;
  Bytes (*make)(uint32_t, uint32_t, size_t, bool);
  FrameSourceResult (*open)(std::span<const uint8_t>);
};
const Hostile kHostile[] = {
    {"webp", qmtest::hostile_webp, open_webp_frames},
    {"gif", [](uint32_t w, uint32_t h, size_t n, bool broken) { return qmtest::hostile_gif(w, h, n, broken); },
     open_gif_frames},
    {"gif-previous",
     [](uint32_t w, uint32_t h, size_t n, bool broken) { return qmtest::hostile_gif(w, h, n, broken, 3); },
     open_gif_frames}};

fs::path write_file(const fs::path& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return path;
}

TEST(CollectFrames, ShrinkingWhatChangedGivesWhatShrinkingTheWholeCanvasGives) {
  for (const Hostile& h : kHostile) {
    const Bytes file = h.make(1000, 40, 30, false);
    auto whole = h.open(file);
    auto shrunk = h.open(file);
    ASSERT_TRUE(whole && shrunk) << h.name;
    auto full = decode_all_frames(**whole);
    auto kept = collect_frames(**shrunk, within(100));
    ASSERT_TRUE(full && kept) << h.name;
    ASSERT_EQ(kept->frames.size(), 30u) << h.name;
    EXPECT_TRUE(kept->reduced);
    EXPECT_EQ(kept->declared, 30u) << h.name;
    for (size_t i = 0; i < kept->frames.size(); ++i) {
      const ImageFrame& f = kept->frames[i];
      ASSERT_EQ(f.width, 100u);
      ASSERT_EQ(f.height, 4u);
      EXPECT_EQ(f.pixels, resize_rgba_triangle((*full)[i].pixels.data(), 1000, 40, 100, 4)) << h.name << " frame " << i;
    }
  }
  // An animated PNG, whose frames cover more than one pixel.
  auto apng = qmtest::fixture("anim50.png");
  if (!apng) return;
  std::ifstream in(*apng, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto whole = open_apng_frames(file), shrunk = open_apng_frames(file);
  ASSERT_TRUE(whole && shrunk);
  auto full = decode_all_frames(**whole);
  auto kept = collect_frames(**shrunk, within(7));
  ASSERT_TRUE(full && kept);
  ASSERT_EQ(kept->frames.size(), full->size());
  for (size_t i = 0; i < full->size(); ++i) {
    const ImageFrame& f = kept->frames[i];
    EXPECT_EQ(f.pixels, resize_rgba_triangle((*full)[i].pixels.data(), (*full)[i].width, (*full)[i].height, f.width,
                                             f.height))
        << "apng frame " << i;
  }
}

TEST(CollectFrames, EachFrameOfAOnePixelAnimationShowsOnlyItsPixel) {
  for (const Hostile& h : kHostile) {
    const Bytes file = h.make(64, 4, 10, false);
    auto source = h.open(file);
    ASSERT_TRUE(source) << h.name;
    auto frames = decode_all_frames(**source);
    ASSERT_TRUE(frames) << h.name;
    ASSERT_EQ(frames->size(), 10u) << h.name;
    const size_t step = std::string(h.name) == "webp" ? 2 : 1;
    for (size_t k = 0; k < frames->size(); ++k) {
      const std::vector<uint8_t>& px = (*frames)[k].pixels;
      size_t lit = 0;
      for (size_t i = 3; i < px.size(); i += 4) lit += px[i] != 0;
      EXPECT_EQ(lit, 1u) << h.name << " frame " << k;
      EXPECT_EQ(px[k * step * 4 + 3], 255) << h.name << " frame " << k;
    }
  }
}

TEST(CollectFrames, StopsAtTheWorkLimitAndTellsHowManyFramesTheFileHas) {
  AnimationLimits limits;
  limits.work = uint64_t(4096) * 64 * 50;  // fifty canvases
  for (const Hostile& h : kHostile) {
    const Bytes file = h.make(4096, 64, 400, true);
    auto source = h.open(file);
    ASSERT_TRUE(source) << h.name;
    auto kept = collect_frames(**source, within(16384), limits);
    ASSERT_TRUE(kept) << h.name << ": " << kept.error();  // the broken last frame is never reached
    EXPECT_EQ(kept->frames.size(), 50u) << h.name;
    EXPECT_EQ(kept->declared, 400u) << h.name;
    EXPECT_FALSE(kept->reduced) << h.name;
  }
}

TEST(CollectFrames, AViewerThatMovedOnStopsTheDecoding) {
  const Bytes file = qmtest::hostile_gif(4096, 64, 400, true);
  auto source = open_gif_frames(file);
  ASSERT_TRUE(source);
  int asked = 0;
  FrameKeeping keeping = within(16384);
  keeping.stopped = [&] { return ++asked > 5; };
  auto kept = collect_frames(**source, keeping);
  EXPECT_FALSE(kept);
  EXPECT_EQ(asked, 6);  // asked before each frame: five decoded, then no more
}

TEST(HostileAnimations, AThumbnailCostsOneFrameAndNeverReachesTheLaterOnes) {
  qmtest::TempDir dir;
  // 26 MB of canvas a frame, 400 frames, the last one undecodable.
  constexpr uint32_t kW = 720652, kH = 9;
  const uint64_t canvas = uint64_t(kW) * kH * 4;
  for (const Hostile& h : kHostile) {
    // Whoever decodes every frame finds the broken one (on a small canvas, the same frames).
    const Bytes small = h.make(64, kH, 400, true);
    auto source = h.open(small);
    ASSERT_TRUE(source) << h.name;
    EXPECT_FALSE(collect_frames(**source, within(16384))) << h.name;

    const std::string ext = std::string(h.name) == "webp" ? ".webp" : ".gif";
    const fs::path path = write_file(dir / (std::string(h.name) + ext), h.make(kW, kH, 400, true));

    std::optional<ThumbnailPicture> thumb;
    const uint64_t peak = qmtest::peak_growth([&] { thumb = image_thumbnail_rgba(path, 256); });
    ASSERT_TRUE(thumb) << h.name;
    EXPECT_EQ(thumb->width, 256u);
    EXPECT_EQ(thumb->height, 1u);
    // The first frame's pixel, not a later one's (which would sit further right
    // or be green).
    const uint8_t* p = thumb->pixels.data();
    if (ext == ".webp") {
      EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2]}), (std::vector<uint8_t>{200, 30, 40})) << h.name;
    } else {
      EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2]}), (std::vector<uint8_t>{255, 255, 255})) << h.name;
    }
    EXPECT_LT(peak, 8 * canvas) << h.name;
  }
}

}  // namespace
}  // namespace quillmoor

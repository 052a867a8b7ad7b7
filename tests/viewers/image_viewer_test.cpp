#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "damaged_exr.h"
#include "hostile_animations.h"
#include "peak_memory.h"
#include "peer_skip.h"
#include "temp_dir.h"
#include "wait.h"
#include "viewers/image_viewer.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

// Counts what the viewer gives the graphics card and takes back.
class CountingTextures : public ViewerTextures {
 public:
  explicit CountingTextures(uint32_t limit = 8192) : limit_(limit) {}
  uint64_t upload(PendingFrame& f, const std::string& name) override {
    sizes.push_back({f.width, f.height});
    names.push_back(name);
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    for (const MipLevel& l : f.levels) chain.push_back({l.width, l.height});
    levels.push_back(std::move(chain));
    halved.push_back(f.halve_on_upload);
    return ++next_;
  }
  void release(uint64_t) override { ++released; }
  uint32_t max_texture_side() const override { return limit_; }
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  std::vector<std::string> names;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> levels;  // of each upload
  std::vector<bool> halved;                                         // of each upload
  int released = 0;

 private:
  uint32_t limit_;
  uint64_t next_ = 0;
};

void write_png_file(const fs::path& path, int w, int h, uint8_t alpha) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = 200;
    px[i + 1] = 40;
    px[i + 2] = 90;
    px[i + 3] = alpha;
  }
  ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4));
}

struct ViewerRig {
  std::shared_ptr<CountingTextures> textures = std::make_shared<CountingTextures>();
  SteadyTime now = SteadyTime(100s);
  std::vector<std::chrono::nanoseconds> repaints_after;

  ImageViewerServices services() {
    ImageViewerServices s;
    s.textures = textures;
    s.clock = [this] { return now; };
    s.repaint_after = [this](std::chrono::nanoseconds d) { repaints_after.push_back(d); };
    return s;
  }
};

// Polls the hand-over the way the window does each frame until nothing more
// comes (an animation's frames after its first one), or with `first_look`
// until something is shown; fails after 20 s.
bool settle(ImageViewer& v, bool first_look = false) {
  const auto limit = std::chrono::steady_clock::now() + qmtest::kWaitLimit;
  const auto busy = [&] {
    return v.phase() == ImageViewerPhase::Loading || (!first_look && v.loaded() && v.loaded()->first_frame_only);
  };
  while (busy()) {
    if (v.take_result()) continue;
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

const ViewRect kArea{{0, 0}, {800, 600}};

TEST(ImageViewerLoad, RealPngLoadsWithItsFactsAndOneTexture) {
  qmtest::TempDir dir;
  write_png_file(dir / "a.png", 40, 30, 255);
  ViewerRig rig;
  auto v = ImageViewer::open(dir / "a.png", false, rig.services());
  ASSERT_TRUE(settle(*v));
  ASSERT_EQ(v->phase(), ImageViewerPhase::Loaded);
  EXPECT_EQ(v->loaded()->format, "PNG");
  EXPECT_EQ(v->loaded()->size, (ViewPoint{40, 30}));
  EXPECT_FALSE(v->loaded()->has_transparency);
  EXPECT_FALSE(v->loaded()->reduced);
  EXPECT_EQ(v->file_size, fs::file_size(dir / "a.png"));
  EXPECT_TRUE(v->modified.has_value());
  ASSERT_EQ(rig.textures->names.size(), 1u);
  EXPECT_EQ(rig.textures->names[0], (dir / "a.png").string() + "#0");
  v.reset();
  EXPECT_EQ(rig.textures->released, 1);  // the texture goes with the viewer
}

// A still picture's smaller levels are halved from it once it is uploaded,
// so the picture and all its levels are never in memory beside the texture;
// an animation's frames keep their memory and come without (its first look
// is one picture).
TEST(ImageViewerLoad, AStillPictureBringsItsSmallerLevels) {
  qmtest::TempDir dir;
  write_png_file(dir / "a.png", 40, 30, 255);
  const std::vector<uint8_t> gif = qmtest::hostile_gif(64, 32, 3);
  std::ofstream(dir / "b.gif", std::ios::binary)
      .write(reinterpret_cast<const char*>(gif.data()), std::streamsize(gif.size()));
  ViewerRig still;
  auto a = ImageViewer::open(dir / "a.png", false, still.services());
  ASSERT_TRUE(settle(*a));
  ASSERT_EQ(still.textures->levels.size(), 1u);
  EXPECT_TRUE(still.textures->levels[0].empty());  // none made beforehand
  EXPECT_TRUE(still.textures->halved[0]);

  ViewerRig moving;
  auto b = ImageViewer::open(dir / "b.gif", false, moving.services());
  ASSERT_TRUE(settle(*b));
  ASSERT_EQ(b->phase(), ImageViewerPhase::Loaded) << b->error();
  ASSERT_EQ(moving.textures->levels.size(), 4u);  // the first look, then the three frames
  EXPECT_TRUE(moving.textures->halved[0]);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(moving.textures->levels[i].empty()) << "frame " << i - 1;
    EXPECT_FALSE(moving.textures->halved[i]) << "frame " << i - 1;
  }
}

TEST(ImageViewerLoad, TransparencyIsFound) {
  qmtest::TempDir dir;
  write_png_file(dir / "t.png", 8, 8, 100);
  ViewerRig rig;
  auto v = ImageViewer::open(dir / "t.png", false, rig.services());
  ASSERT_TRUE(settle(*v));
  ASSERT_EQ(v->phase(), ImageViewerPhase::Loaded);
  EXPECT_TRUE(v->loaded()->has_transparency);
}

TEST(ImageViewerLoad, WiderThanTheLimitIsShrunkButKeepsItsNaturalSize) {
  qmtest::TempDir dir;
  write_png_file(dir / "wide.png", 3000, 10, 255);
  ViewerRig rig;
  rig.textures = std::make_shared<CountingTextures>(1024);  // raised to 2048
  auto v = ImageViewer::open(dir / "wide.png", false, rig.services());
  ASSERT_TRUE(settle(*v));
  ASSERT_EQ(v->phase(), ImageViewerPhase::Loaded);
  EXPECT_TRUE(v->loaded()->reduced);
  EXPECT_EQ(v->loaded()->size, (ViewPoint{3000, 10}));
  ASSERT_EQ(rig.textures->sizes.size(), 1u);
  EXPECT_EQ(rig.textures->sizes[0], (std::pair<uint32_t, uint32_t>{2048, 7}));
}

TEST(ImageViewerLoad, HostileAnimationsKeepEveryFrameShrunkAsItIsDecoded) {
  // 26 MB of canvas a frame, frames of one pixel: a gigabyte or two kept whole.
  // (A GIF's canvas needs a byte of file for each 4096 pixels: 70 frames' worth.)
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t frames;
    uint32_t w, h;
    std::pair<uint32_t, uint32_t> texture;
  };
  const Case cases[] = {{"hostile.webp", qmtest::hostile_webp(720652, 9, 40), 40, 720652, 9, {16384, 1}},
                        {"hostile.gif", qmtest::hostile_gif(65535, 99, 80), 80, 65535, 99, {16384, 25}}};
  qmtest::TempDir dir;
  for (const Case& c : cases) {
    const fs::path path = dir / c.name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    ViewerRig rig;
    rig.textures = std::make_shared<CountingTextures>(16384);
    bool loaded = false;
    const uint64_t peak = qmtest::peak_growth([&] {
      auto v = ImageViewer::open(path, false, rig.services());
      loaded = settle(*v) && v->phase() == ImageViewerPhase::Loaded;
      if (!loaded) {
        ADD_FAILURE() << c.name << ": " << v->error();
        return;
      }
      EXPECT_EQ(v->loaded()->size, (ViewPoint{float(c.w), float(c.h)})) << c.name;
      EXPECT_TRUE(v->loaded()->reduced) << c.name;
      EXPECT_FALSE(v->loaded()->reduced_for_memory) << c.name;
    });
    ASSERT_TRUE(loaded) << c.name;
    // The first frame shown at the view's size, then every frame, none dropped for memory.
    ASSERT_EQ(rig.textures->sizes.size(), 1 + c.frames) << c.name;
    EXPECT_EQ(rig.textures->sizes[1], c.texture) << c.name;
    EXPECT_EQ(rig.textures->sizes.back(), c.texture) << c.name;
    // Frames shrunk as they come: a few canvases at a time, never the gigabyte.
    EXPECT_LT(peak, uint64_t(512) << 20) << c.name;
  }
}

// The first frame is handed over before the last one is decoded: the
// broken files' last frame cannot be, so a viewer that waited for every
// frame would show nothing but their error. Then the animation whole (or
// that error) replaces the first frame.
TEST(ImageViewerLoad, AnAnimationShowsItsFirstFrameWhileItsFramesAreDecoded) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool broken_last;
  };
  const Case cases[] = {{"a.webp", qmtest::hostile_webp(4000, 30, 12), false},
                        {"b.webp", qmtest::hostile_webp(4000, 30, 12, true), true},
                        {"a.gif", qmtest::hostile_gif(4000, 30, 12), false},
                        {"b.gif", qmtest::hostile_gif(4000, 30, 12, true), true}};
  qmtest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / c.name;
    qmtest::write_file(path, std::string(c.bytes.begin(), c.bytes.end()));
    ViewerRig rig;
    auto v = ImageViewer::open(path, false, rig.services());
    ASSERT_TRUE(settle(*v, true));
    ASSERT_EQ(v->phase(), ImageViewerPhase::Loaded) << v->error();
    EXPECT_EQ(v->loaded()->frames.size(), 1u);
    EXPECT_TRUE(v->loaded()->first_frame_only);
    EXPECT_EQ(v->loaded()->size, (ViewPoint{4000, 30}));
    EXPECT_TRUE(v->full_resolution_pending());
    ASSERT_EQ(rig.textures->sizes.size(), 1u);
    EXPECT_EQ(rig.textures->sizes[0], (std::pair<uint32_t, uint32_t>{2048, 15}));  // the view's box before drawing

    ASSERT_TRUE(settle(*v));
    EXPECT_FALSE(v->full_resolution_pending());
    EXPECT_EQ(rig.textures->released, 1);  // the first frame's texture
    if (c.broken_last) {
      EXPECT_EQ(v->phase(), ImageViewerPhase::Failed);
      EXPECT_FALSE(v->error().empty());
      EXPECT_EQ(v->loaded(), nullptr);
      continue;
    }
    ASSERT_EQ(v->phase(), ImageViewerPhase::Loaded) << v->error();
    EXPECT_EQ(v->loaded()->frames.size(), 12u);
    EXPECT_FALSE(v->loaded()->first_frame_only);
    EXPECT_EQ(rig.textures->sizes.size(), 13u);
    EXPECT_EQ(rig.textures->sizes.back(), (std::pair<uint32_t, uint32_t>{4000, 30}));
  }
}

TEST(ImageViewerLoad, TextureLimitIsKeptInItsRange) {
  EXPECT_EQ(viewer_texture_limit(1024), 2048u);
  EXPECT_EQ(viewer_texture_limit(8192), 8192u);
  EXPECT_EQ(viewer_texture_limit(32768), 16384u);
}

TEST(ImageViewerLoad, BrokenFileFailsWithTheDecoderTextAndNavigationStays) {
  // Text in a PNG's name; an OpenEXR file whose chunk is shorter than its
  // line (the EXR library once read past its end and ended the program).
  const std::vector<uint8_t> exr = qmtest::damaged_exr();
  const std::pair<const char*, std::string> broken[] = {
      {"a.png", "not a picture at all"},
      {"a.exr", std::string(exr.begin(), exr.end())},
  };
  for (const auto& [name, bytes] : broken) {
    SCOPED_TRACE(name);
    qmtest::TempDir dir;
    qmtest::write_file(dir / name, bytes);
    write_png_file(dir / "b.png", 4, 4, 255);
    ViewerRig rig;
    auto v = ImageViewer::open(dir / name, true, rig.services());
    ASSERT_TRUE(settle(*v));
    ASSERT_EQ(v->phase(), ImageViewerPhase::Failed);
    EXPECT_FALSE(v->error().empty());
    v->next();
    ASSERT_TRUE(settle(*v));
    EXPECT_EQ(v->phase(), ImageViewerPhase::Loaded);
    EXPECT_EQ(v->current_file().filename(), "b.png");
  }
}

TEST(ImageViewerLoad, DeletedFileHasNoSizeAndFails) {
  qmtest::TempDir dir;
  ViewerRig rig;
  auto v = ImageViewer::open(dir / "gone.png", false, rig.services());
  EXPECT_EQ(v->file_size, 0u);
  EXPECT_FALSE(v->modified.has_value());
  ASSERT_TRUE(settle(*v));
  EXPECT_EQ(v->phase(), ImageViewerPhase::Failed);
}

TEST(ImageViewerLoad, QuickNavigationShowsOnlyTheLastRequested) {
  qmtest::TempDir dir;
  for (const char* n : {"1.png", "2.png", "3.png", "4.png"}) write_png_file(dir / n, 200 + n[0], 50, 255);
  ViewerRig rig;
  auto v = ImageViewer::open(dir / "1.png", true, rig.services());
  v->next();
  v->next();
  v->next();
  ASSERT_TRUE(settle(*v));
  ASSERT_EQ(v->phase(), ImageViewerPhase::Loaded);
  EXPECT_EQ(v->current_file().filename(), "4.png");
  EXPECT_EQ(v->loaded()->size.x, float(200 + '4'));
  std::this_thread::sleep_for(50ms);  // let the older decodes end: they must not replace it
  EXPECT_FALSE(v->take_result());
  EXPECT_EQ(rig.textures->names.size(), 1u);
}

TEST(ImageViewerNavigation, WrapsAndStopsAsTheListAllows) {
  qmtest::TempDir dir;
  for (const char* n : {"img10.png", "img2.png", "img1.png"}) write_png_file(dir / n, 2, 2, 255);
  qmtest::write_file(dir / "notes.txt", "x");
  ViewerRig rig;
  auto v = ImageViewer::open(dir / "img2.png", true, rig.services());
  ASSERT_EQ(v->files().size(), 3u);  // natural order: img1, img2, img10
  EXPECT_EQ(v->index(), 1u);
  v->next();
  EXPECT_EQ(v->current_file().filename(), "img10.png");
  v->next();
  EXPECT_EQ(v->current_file().filename(), "img1.png");
  v->previous();
  EXPECT_EQ(v->current_file().filename(), "img10.png");
  v->first();
  EXPECT_EQ(v->index(), 0u);
  v->last();
  EXPECT_EQ(v->index(), 2u);
  settle(*v);
}

TEST(ImageViewerNavigation, SingleFileGoesNowhere) {
  qmtest::TempDir dir;
  write_png_file(dir / "a.png", 2, 2, 255);
  write_png_file(dir / "b.png", 2, 2, 255);
  ViewerRig rig;
  auto v = ImageViewer::open(dir / "a.png", false, rig.services());
  ASSERT_TRUE(settle(*v));
  for (auto step : {&ImageViewer::next, &ImageViewer::previous, &ImageViewer::first, &ImageViewer::last}) {
    ((*v).*step)();
    EXPECT_EQ(v->phase(), ImageViewerPhase::Loaded);  // no reload started
    EXPECT_EQ(v->index(), 0u);
  }
}

// A viewer with a loaded picture of the given size, for the geometry.
std::unique_ptr<ImageViewer> loaded_viewer(qmtest::TempDir& dir, ViewerRig& rig, const char* name, int w, int h) {
  write_png_file(dir / name, w, h, 255);
  auto v = ImageViewer::open(dir / name, false, rig.services());
  EXPECT_TRUE(settle(*v));
  EXPECT_EQ(v->phase(), ImageViewerPhase::Loaded);
  return v;
}

TEST(ImageViewerZoom, RasterFitsDownButNeverUp) {
  qmtest::TempDir dir;
  ViewerRig rig;
  auto big = loaded_viewer(dir, rig, "big.png", 1600, 600);
  EXPECT_FLOAT_EQ(big->fit_zoom(kArea), 0.5f);
  auto small = loaded_viewer(dir, rig, "small.png", 100, 100);
  EXPECT_FLOAT_EQ(small->fit_zoom(kArea), 1.0f);
}

TEST(ImageViewerZoom, SvgFitsUp) {
  qmtest::TempDir dir;
  qmtest::write_file(dir / "v.svg",
                     "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
                     "<rect width='100' height='50' fill='red'/></svg>");
  ViewerRig rig;
  auto v = ImageViewer::open(dir / "v.svg", false, rig.services());
  ASSERT_TRUE(settle(*v));
  ASSERT_EQ(v->phase(), ImageViewerPhase::Loaded);
  EXPECT_TRUE(v->loaded()->is_vector);
  EXPECT_FLOAT_EQ(v->fit_zoom(kArea), 8.0f);
}

TEST(ImageViewerZoom, StepsNeedADrawnAreaAndStayInLimits) {
  qmtest::TempDir dir;
  ViewerRig rig;
  auto v = loaded_viewer(dir, rig, "a.png", 100, 100);
  v->step_zoom(ImageViewer::kZoomInStep);
  EXPECT_FALSE(v->zoom.has_value());  // nothing drawn yet
  v->last_area = kArea;
  v->step_zoom(ImageViewer::kZoomInStep);
  EXPECT_FLOAT_EQ(*v->zoom, 1.25f);
  for (int i = 0; i < 100; ++i) v->step_zoom(ImageViewer::kZoomInStep);
  EXPECT_FLOAT_EQ(*v->zoom, 64.0f);
  for (int i = 0; i < 100; ++i) v->step_zoom(ImageViewer::kZoomOutStep);
  EXPECT_FLOAT_EQ(*v->zoom, 0.01f);
  v->fit();
  EXPECT_FALSE(v->zoom.has_value());
  v->actual_size();
  EXPECT_FLOAT_EQ(*v->zoom, 1.0f);
}

TEST(ImageViewerZoom, ZoomAboutAPointKeepsThatPointStill) {
  qmtest::TempDir dir;
  ViewerRig rig;
  auto v = loaded_viewer(dir, rig, "photo.png", 1200, 900);
  const ViewRect area{{0, 0}, {400, 300}};
  const ViewPoint p{300, 75};
  ViewRect before = v->image_rect(area);
  const float u = (p.x - before.min.x) / (before.max.x - before.min.x);
  const float w = (p.y - before.min.y) / (before.max.y - before.min.y);
  v->zoom_about(p, 1.0f, area);  // the double click on a fitted photo
  ViewRect after = v->image_rect(area);
  EXPECT_NEAR(after.min.x + u * (after.max.x - after.min.x), p.x, 0.01);
  EXPECT_NEAR(after.min.y + w * (after.max.y - after.min.y), p.y, 0.01);
  EXPECT_FLOAT_EQ(*v->zoom, 1.0f);
}

TEST(ImageViewerZoom, PanIsClampedAndDragStopsFollowingTheArea) {
  qmtest::TempDir dir;
  ViewerRig rig;
  auto v = loaded_viewer(dir, rig, "a.png", 1600, 1200);
  v->drag_by({10000, -10000}, kArea);
  ASSERT_TRUE(v->zoom.has_value());
  EXPECT_FLOAT_EQ(*v->zoom, 0.5f);  // the fit of the moment, kept
  v->image_rect(kArea);
  // 800 x 600 displayed in 800 x 600: the limit is 0.4 of the area
  EXPECT_FLOAT_EQ(v->pan.x, 320.0f);
  EXPECT_FLOAT_EQ(v->pan.y, -240.0f);
  EXPECT_FLOAT_EQ(v->current_zoom(ViewRect{{0, 0}, {1600, 1200}}), 0.5f);  // a larger window does not refit
  v->fit();
  EXPECT_FLOAT_EQ(v->current_zoom(ViewRect{{0, 0}, {1600, 1200}}), 1.0f);
}

TEST(ImageViewerZoom, OddRotationFitsTheTurnedPicture) {
  qmtest::TempDir dir;
  ViewerRig rig;
  auto v = loaded_viewer(dir, rig, "tall.png", 300, 400);
  const ViewRect area{{0, 0}, {400, 300}};
  EXPECT_FLOAT_EQ(v->fit_zoom(area), 0.75f);
  v->rotate_right();
  EXPECT_FLOAT_EQ(v->fit_zoom(area), 1.0f);
  EXPECT_EQ(v->rotation, 1);
  v->rotate_left();
  v->rotate_left();
  EXPECT_EQ(v->rotation, 3);
}

// Red, lime and blue, 8 x 8, 100 ms each.
bool make_three_frame_gif(const fs::path& gif) {
  const std::string cmd = "convert -delay 10 -size 8x8 xc:red xc:lime xc:blue '" + gif.string() + "'";
  return std::system(cmd.c_str()) == 0;
}

TEST(ImageViewerAnimation, AdvancesOnTheClockAndResynchronises) {
  QM_REQUIRE_PROGRAM("convert", "imagemagick");
  qmtest::TempDir dir;
  const fs::path gif = dir / "anim.gif";
  ASSERT_TRUE(make_three_frame_gif(gif));
  ViewerRig rig;
  auto v = ImageViewer::open(gif, false, rig.services());
  ASSERT_TRUE(settle(*v));
  ASSERT_EQ(v->phase(), ImageViewerPhase::Loaded);
  ASSERT_EQ(v->loaded()->frames.size(), 3u);
  ASSERT_EQ(v->loaded()->frames[0].delay, 100ms);

  rig.now += 40ms;
  v->advance_animation();
  EXPECT_EQ(v->frame_index, 0u);
  ASSERT_FALSE(rig.repaints_after.empty());
  EXPECT_EQ(rig.repaints_after.back(), 60ms);

  rig.now += 60ms;
  v->advance_animation();
  EXPECT_EQ(v->frame_index, 1u);
  rig.now += 250ms;  // two and a half delays
  v->advance_animation();
  EXPECT_EQ(v->frame_index, 0u);  // 1 -> 2 -> 0
  EXPECT_EQ(rig.repaints_after.back(), 50ms);

  rig.now += 60s;  // not drawn for a minute: one step, then a fresh start
  v->advance_animation();
  EXPECT_EQ(v->frame_index, 1u);
  EXPECT_EQ(v->frame_started, rig.now);

  v->toggle_animation();
  rig.now += 1s;
  v->advance_animation();
  EXPECT_EQ(v->frame_index, 1u);  // paused
}

// A window that reports its presents: each frame stays its whole delay from
// when it reached the screen, however late that was, and is drawn as much
// ahead of its time as the window has lately needed to show a frame (the
// least of those times), so that it reaches the screen on time. Frames of
// 100 ms; the clock is the test's.
TEST(ImageViewerAnimation, EachFrameStaysItsWholeDelayFromWhenItWasShown) {
  QM_REQUIRE_PROGRAM("convert", "imagemagick");
  qmtest::TempDir dir;
  const fs::path gif = dir / "anim.gif";
  ASSERT_TRUE(make_three_frame_gif(gif));
  ViewerRig rig;
  ImageViewerServices services = rig.services();
  services.reports_presents = true;
  auto v = ImageViewer::open(gif, false, services);
  ASSERT_TRUE(settle(*v));
  ASSERT_EQ(v->loaded()->frames.size(), 3u);

  struct Step {
    std::chrono::milliseconds drawn_after;    // since the last step, a frame is drawn
    std::chrono::milliseconds present_takes;  // from drawing to the screen
    size_t shown;                             // the frame it shows
    std::chrono::milliseconds next_asked;     // the repaint then asked for
  };
  const Step steps[] = {
      {0ms, 30ms, 0, 70ms},   // the picture came in, 30 ms to the screen: asked for 30 ms ahead
      {69ms, 0ms, 0, 1ms},    // 1 ms before that: still frame 0
      {1ms, 70ms, 1, 70ms},   // frame 1, on screen 40 ms after its time
      {69ms, 0ms, 1, 1ms},    // counted from the screen, not from when it was due
      {1ms, 30ms, 2, 70ms},   // on screen 100 ms after frame 1
  };
  SteadyTime last_shown = rig.now + 30ms;
  for (const Step& s : steps) {
    rig.now += s.drawn_after;
    rig.repaints_after.clear();
    v->advance_animation();
    EXPECT_EQ(v->frame_index, s.shown) << "drawn " << s.drawn_after.count() << " ms after the last step";
    rig.now += s.present_takes;
    const size_t before = v->frame_index;
    v->frame_presented();
    ASSERT_FALSE(rig.repaints_after.empty());
    EXPECT_EQ(rig.repaints_after.back(), s.next_asked) << "drawn " << s.drawn_after.count() << " ms after the last step";
    if (s.present_takes > 0ms && before == 2) {
      EXPECT_EQ(rig.now - last_shown, 100ms) << "frame 1 was not shown 100 ms";
    }
    if (s.present_takes > 0ms) last_shown = rig.now;
  }
}

// A large JPEG is first decoded at the view's size (libjpeg-turbo scales
// while decoding), and its whole resolution comes once the zoom shows more
// than those pixels; the sharper texture replaces the first one.
TEST(ImageViewerLoad, LargeJpegShowsAtViewSizeFirstAndWholeWhenZoomed) {
  qmtest::TempDir dir;
  const int w = 3200, h = 2400;
  std::vector<uint8_t> px(size_t(w) * h * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i / 3) % 251);
  ASSERT_TRUE(stbi_write_jpg((dir / "big.jpg").c_str(), w, h, 3, px.data(), 85));
  ViewerRig rig;
  ImageViewer v({dir / "big.jpg"}, 0, rig.services());
  ASSERT_TRUE(settle(v));
  const ViewRect area{{0, 0}, {400, 300}};
  v.last_area = area;
  v.load_index();  // as stepping to it in a window of that size does
  ASSERT_TRUE(settle(v));
  ASSERT_EQ(v.phase(), ImageViewerPhase::Loaded);
  EXPECT_EQ(rig.textures->sizes.back(), (std::pair<uint32_t, uint32_t>(400, 300)));
  EXPECT_EQ(v.loaded()->size, (ViewPoint{float(w), float(h)}));
  v.ensure_resolution(area);  // fitted: the small picture is enough
  EXPECT_FALSE(v.full_resolution_pending());
  const int released = rig.textures->released;
  v.actual_size();
  v.ensure_resolution(area);
  ASSERT_TRUE(v.full_resolution_pending());
  ASSERT_TRUE(qmtest::eventually([&] {
    v.take_result();
    return !v.full_resolution_pending();
  }));
  EXPECT_EQ(rig.textures->sizes.back(), (std::pair<uint32_t, uint32_t>(w, h)));
  EXPECT_EQ(rig.textures->released, released + 1);
  EXPECT_EQ(v.loaded()->texture_width, uint32_t(w));
  v.ensure_resolution(area);  // nothing more to fetch
  EXPECT_FALSE(v.full_resolution_pending());
}

// A decode begun before the viewer (the file named at start-up) is taken
// over by the first load of that file with the same limit and fit; any other
// is dropped and the viewer decodes for itself. An early slot filled by hand
// with a picture of its own shows which of the two the viewer showed.
TEST(ImageViewerLoad, AnEarlyDecodeIsTakenOverOnlyByTheLoadItWasMadeFor) {
  qmtest::TempDir dir;
  write_png_file(dir / "a.png", 40, 30, 255);
  write_png_file(dir / "b.png", 40, 30, 255);
  const auto stand_in = [] {
    DecodedForViewer d;
    PendingFrame f;
    f.width = 3;
    f.height = 2;
    f.rgba.assign(3 * 2 * 4, 7);
    d.frames.push_back(std::move(f));
    d.format = "stand-in";
    d.size = {3, 2};
    return d;
  };
  struct Case {
    const char* what;
    fs::path early_file;
    uint32_t limit;
    uint32_t fit;
    bool taken;
  };
  const uint32_t limit = viewer_texture_limit(8192);
  const Case cases[] = {
      {"same file, limit and fit", dir / "a.png", limit, 1100, true},
      {"another file", dir / "b.png", limit, 1100, false},
      {"another limit", dir / "a.png", viewer_texture_limit(16384), 1100, false},
      {"another fit", dir / "a.png", limit, 900, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerRig rig;
    int repaints = 0;
    ImageViewerServices services = rig.services();
    services.first_view_side = 1100;
    services.repaint = [&repaints] { ++repaints; };
    auto slot = std::make_shared<DecodeSlot>();
    services.early_decode = EarlyDecode{c.early_file, c.limit, c.fit, slot};
    ImageViewer v({dir / "a.png", dir / "b.png"}, 0, std::move(services));
    EXPECT_EQ(slot->abandoned(), !c.taken);
    if (c.taken) {
      EXPECT_FALSE(v.take_result()) << "shown before its decode ended";
      slot->put(stand_in());
      EXPECT_EQ(repaints, 1) << "the window was not told the picture came";
    }
    ASSERT_TRUE(settle(v));
    ASSERT_EQ(v.phase(), ImageViewerPhase::Loaded);
    EXPECT_EQ(v.loaded()->format, c.taken ? "stand-in" : "PNG");
    using Size = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(rig.textures->sizes.back(), c.taken ? Size(3, 2) : Size(40, 30));
    // Only the first load may take it: stepping on and back decodes.
    v.next();
    v.previous();
    ASSERT_TRUE(settle(v));
    EXPECT_EQ(v.loaded()->format, "PNG");
  }
}

// The real early decode gives the viewer what its own first load gives.
TEST(ImageViewerLoad, AnEarlyDecodeShowsWhatTheViewersOwnLoadShows) {
  qmtest::TempDir dir;
  const int w = 3200, h = 2400;
  std::vector<uint8_t> px(size_t(w) * h * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i / 3) % 251);
  ASSERT_TRUE(stbi_write_jpg((dir / "big.jpg").c_str(), w, h, 3, px.data(), 85));
  const uint32_t limit = viewer_texture_limit(8192);
  std::vector<std::pair<uint32_t, uint32_t>> shown[2];
  bool shrunk[2] = {};
  for (int early = 0; early < 2; ++early) {
    ViewerRig rig;
    ImageViewerServices services = rig.services();
    services.first_view_side = 1100;
    if (early) {
      auto started = start_early_decode(dir / "big.jpg", limit, 1100);
      ASSERT_TRUE(started);
      services.early_decode = std::move(started);
    }
    ImageViewer v({dir / "big.jpg"}, 0, std::move(services));
    ASSERT_TRUE(settle(v));
    ASSERT_EQ(v.phase(), ImageViewerPhase::Loaded);
    EXPECT_EQ(v.loaded()->size, (ViewPoint{float(w), float(h)}));
    shrunk[early] = v.loaded()->shrunk;
    // Zoomed in, the whole resolution replaces the first picture.
    v.actual_size();
    v.ensure_resolution(kArea);
    ASSERT_TRUE(qmtest::eventually([&] {
      v.take_result();
      return !v.full_resolution_pending();
    }));
    shown[early] = rig.textures->sizes;
  }
  EXPECT_TRUE(shrunk[1]);
  EXPECT_EQ(shrunk[1], shrunk[0]);
  EXPECT_EQ(shown[1], shown[0]);
  EXPECT_EQ(shown[1].back(), (std::pair<uint32_t, uint32_t>(w, h)));
}

// Stepping through photos: the neighbour in the step's direction is decoded
// while the current one is shown, so the step shows it at the first poll. A
// picture merely opened decodes nothing ahead, nor is a neighbour that is no
// JPEG decoded.
TEST(ImageViewerLoad, StepsDecodeTheNextJpegAheadInTheirDirection) {
  qmtest::TempDir dir;
  const int w = 3200, h = 2400;
  std::vector<uint8_t> px(size_t(w) * h * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i / 3) % 251);
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "e.jpg"})
    ASSERT_TRUE(stbi_write_jpg((dir / name).c_str(), w, h, 3, px.data(), 85));
  write_png_file(dir / "d.png", 40, 30, 255);
  ViewerRig rig;
  ImageViewer v({dir / "a.jpg", dir / "b.jpg", dir / "c.jpg", dir / "d.png", dir / "e.jpg"}, 0, rig.services());
  ASSERT_TRUE(settle(v));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(v.ahead_ready()) << "a picture only opened decoded its neighbour";
  v.next();
  ASSERT_TRUE(settle(v));
  ASSERT_TRUE(qmtest::eventually([&] { return v.ahead_ready(); })) << "c.jpg was not decoded ahead";
  v.next();
  EXPECT_TRUE(v.take_result()) << "the step to c.jpg waited for a decode of its own";
  ASSERT_EQ(v.phase(), ImageViewerPhase::Loaded);
  EXPECT_EQ(v.loaded()->size, (ViewPoint{float(w), float(h)}));
  EXPECT_EQ(rig.textures->names.back(), (dir / "c.jpg").string() + "#0");
  // Ahead of c.jpg lies d.png: nothing is decoded for it.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(v.ahead_ready());
  // Back from e.jpg: the step back goes to d.png; from there, back to c.jpg.
  v.last();
  ASSERT_TRUE(settle(v));
  v.previous();
  ASSERT_TRUE(settle(v));
  ASSERT_TRUE(qmtest::eventually([&] { return v.ahead_ready(); })) << "c.jpg was not decoded ahead backwards";
  v.previous();
  EXPECT_TRUE(v.take_result());
  EXPECT_EQ(rig.textures->names.back(), (dir / "c.jpg").string() + "#0");
}

}  // namespace
}  // namespace quillmoor

// The image viewer on a real GL window (Xvfb or a desktop): the time from
// the request to the first frame of a 24-megapixel JPEG (decode on the
// worker, texture upload, one drawn frame), and one frame while panning the
// zoomed picture (the viewer body and the GL draw).
#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/viewer_window/gl_viewer_textures.h"
#include "app/viewer_window/image_viewer_window.h"
#include "viewers/image_viewer.h"

namespace {

namespace fs = std::filesystem;
using namespace quillmoor;

constexpr int kWidth = 6000, kHeight = 4000;

// The picture is written once and then reused on the strength of its name alone. After a change to
// the size or the pattern, the old file has to be deleted for the change to show.
fs::path photo_24mp() {
  fs::path dir = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench-data";
  fs::create_directories(dir);
  fs::path file = dir / "viewer_24mp.jpg";
  if (fs::exists(file)) return file;
  // Three bytes a pixel make 72,000,000 bytes; the cast to size_t comes first so that the product
  // is not computed in int.
  std::vector<uint8_t> px(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &px[(size_t(y) * kWidth + x) * 3];
      // Red rises from left to right and green from top to bottom, each from 0 to 254. Blue is x
      // XOR y, which changes from pixel to pixel and gives the encoder fine detail besides the
      // smooth slopes.
      p[0] = uint8_t(x * 255 / kWidth);
      p[1] = uint8_t(y * 255 / kHeight);
      p[2] = uint8_t((x ^ y) & 0xff);
    }
  stbi_write_jpg(file.c_str(), kWidth, kHeight, 3, px.data(), 90);
  return file;
}

// Owns the window, its GL context and the ImGui context. The constructor returns at the first step
// that fails, with ok still false and the later pointers null, so a benchmark must check ok before
// it draws.
struct GlWindow {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  ImGuiContext* ctx = nullptr;
  bool ok = false;
  GlWindow() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    window = SDL_CreateWindow("bench", 0, 0, 1100, 760, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return;
    gl = SDL_GL_CreateContext(window);
    if (!gl) return;
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(0);
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No imgui.ini is read or written, so a saved layout cannot change the figures.
    io.IniFilename = nullptr;
    // No platform backend feeds ImGui here, so the display size and the time step are set by hand,
    // once for all frames.
    io.DisplaySize = ImVec2(1100, 760);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_Init("#version 130");
    create_renderer_objects();
    set_icon_texture_backend(opengl_icon_texture_backend());
    install_fonts(ctx, Theme::Dark, 15, 1);
    ok = true;
  }
  // Goes backwards through the constructor and skips what was never made. The icon textures and
  // the renderer's objects go first, while the GL context they belong to still exists.
  ~GlWindow() {
    if (ctx) {
      clear_icon_textures();
      ImGui_ImplOpenGL3_Shutdown();
      forget_kit_context(ctx);
      ImGui::DestroyContext(ctx);
    }
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
  void frame(ImageViewer& v) {
    // Fonts may be rebuilt only between frames, since ImGui locks the atlas from NewFrame on; a
    // rebuilt atlas also needs its texture made again before the draw.
    if (rebuild_fonts_if_needed(ctx)) remake_fonts_texture();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1100, 760));
    ImGui::Begin("viewer", nullptr, ImGuiWindowFlags_NoDecoration);
    show_image_viewer_window(v, ImVec2(0, 0), ImVec2(1100, 760), true, {});
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, 1100, 760);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // GL calls may return before the work is done. Waiting here puts the drawing itself into the
    // measured time.
    glFinish();
  }
};

// Made on first use and shared by the benchmarks that draw or upload. It lives until the program
// exits, so it outlasts the textures and viewers they hold as locals.
GlWindow& window() {
  static GlWindow w;
  return w;
}

void BM_FirstFrame24MegapixelJpeg(benchmark::State& state) {
  const fs::path file = photo_24mp();
  GlWindow& w = window();
  if (!w.ok) return state.SkipWithError("no GL window (no display?)");
  std::shared_ptr<ViewerTextures> textures = gl_viewer_textures();
  for (auto _ : state) {
    ImageViewerServices services;
    services.textures = textures;
    auto v = ImageViewer::open(file, false, services);
    // The result is polled for, as no frame loop runs here. The sleep of 0.2 ms keeps the wait
    // from spinning and adds little to the figure.
    while (v->phase() == ImageViewerPhase::Loading) {
      if (!v->take_result()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    w.frame(*v);
    // Loading also ends when the picture fails, so the phase is checked to keep a failed load from
    // counting as a fast one.
    if (v->phase() != ImageViewerPhase::Loaded) state.SkipWithError("the picture did not load");
  }
}
// Real time is used because the decoding runs on another thread, whose work this thread's
// processor time would miss.
BENCHMARK(BM_FirstFrame24MegapixelJpeg)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The worker's share of the first frame: decoding (no texture).
void BM_Decode24MegapixelJpeg(benchmark::State& state) {
  const fs::path file = photo_24mp();
  for (auto _ : state) benchmark::DoNotOptimize(decode_for_viewer(file, 16384));
}
BENCHMARK(BM_Decode24MegapixelJpeg)->Unit(benchmark::kMillisecond)->Iterations(3);

// The interface thread's share: uploading 24 megapixels with their mipmaps.
void BM_Upload24Megapixels(benchmark::State& state) {
  GlWindow& w = window();
  if (!w.ok) return state.SkipWithError("no GL window (no display?)");
  std::shared_ptr<ViewerTextures> textures = gl_viewer_textures();
  PendingFrame f;
  f.width = kWidth;
  f.height = kHeight;
  // Four bytes a pixel, 96,000,000 in all, every one of them 128.
  f.rgba.assign(size_t(kWidth) * kHeight * 4, 128);
  for (auto _ : state) {
    // The clock stops for the copy, or moving 96 MB in memory would be counted as upload time.
    state.PauseTiming();
    PendingFrame given = f;  // the upload takes the pixels over
    state.ResumeTiming();
    uint64_t t = textures->upload(given, "bench");
    // Waits until the upload has really finished. The texture is then released in the same pass,
    // so the passes do not pile up textures.
    glFinish();
    textures->release(t);
  }
}
BENCHMARK(BM_Upload24Megapixels)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PanFrameZoomed(benchmark::State& state) {
  GlWindow& w = window();
  if (!w.ok) return state.SkipWithError("no GL window (no display?)");
  ImageViewerServices services;
  services.textures = gl_viewer_textures();
  auto v = ImageViewer::open(photo_24mp(), false, services);
  while (v->phase() == ImageViewerPhase::Loading)
    if (!v->take_result()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // One frame is drawn before the loop, which leaves the work of a first frame out of the figure.
  w.frame(*v);
  v->actual_size();
  float dx = 3;
  for (auto _ : state) {
    v->drag_by({dx, 1}, v->last_area);
    // Turns the drag round once the picture is more than 2000 off centre to either side, so a long
    // run keeps panning back and forth instead of drifting away.
    if (std::abs(v->pan.x) > 2000) dx = -dx;
    w.frame(*v);
  }
}
BENCHMARK(BM_PanFrameZoomed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

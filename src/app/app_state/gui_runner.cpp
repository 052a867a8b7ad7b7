#include "app/app_state/gui_runner.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <algorithm>
#include <cfloat>
#include <optional>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/window_showing.h"
#include "app/app_state/app_state_fit.h"
#include "app/app_state/shortcuts_sdl.h"
#include "platform/close_signals.h"

namespace quillmoor {

namespace {

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::unexpected<std::string> sdl_failure(std::string_view what) {
  return std::unexpected(fmt::format("{}: {}", what, SDL_GetError()));
}

// Owns what the run created, released in reverse order on every path.
struct Session {
  bool sdl = false;
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  bool imgui = false, imgui_sdl = false, imgui_gl = false;
  ~Session() {
    if (imgui_gl) ImGui_ImplOpenGL3_Shutdown();
    if (imgui_sdl) ImGui_ImplSDL2_Shutdown();
    if (imgui) ImGui::DestroyContext();
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
    if (sdl) SDL_Quit();
  }
};

void set_icon(SDL_Window* window, const AppImage& icon) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(icon.pixels.data()), static_cast<int>(icon.width), static_cast<int>(icon.height), 32,
      static_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

// Wakes the loop from the signal watcher's thread once there is a loop.
class SignalWaker {
 public:
  void set(std::shared_ptr<GuiContext> ctx) {
    std::lock_guard lock(mutex_);
    ctx_ = std::move(ctx);
  }
  void wake() {
    std::lock_guard lock(mutex_);
    if (ctx_) ctx_->request_repaint();
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<GuiContext> ctx_;
};

// Passes of one frame: the first, one after the glyphs it asked for were
// added, one to settle; a further request (a window that appeared in the
// second) gets one more.
constexpr int kMostPasses = 4;

}  // namespace

void GuiContext::wake() {
  if (!alive_.load()) return;
  SDL_Event ev{};
  ev.type = wake_event_;
  SDL_PushEvent(&ev);  // thread-safe; a full queue already means a frame is coming
}

namespace {

// Moves `due` to `when` if that is earlier; true when it moved.
bool move_earlier(std::atomic<int64_t>& due, int64_t when) {
  int64_t now_due = due.load();
  while (when < now_due)
    if (due.compare_exchange_weak(now_due, when)) return true;
  return false;
}

// True (and forgotten) when `due` has come.
bool take_if_due(std::atomic<int64_t>& due, int64_t none) {
  int64_t at = due.load();
  if (at == none || at > now_ns()) return false;
  due.compare_exchange_strong(at, none);
  return true;
}

int64_t after(std::chrono::milliseconds delay) {
  return now_ns() + std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
}

}  // namespace

void GuiContext::request_repaint() {
  // A repaint already due has woken the loop, or its wait ends by then: a
  // channel that asks for every message sends one event, not thousands.
  if (move_earlier(due_ns_, now_ns())) wake();
}

void GuiContext::request_repaint_after(std::chrono::milliseconds delay) {
  if (move_earlier(due_ns_, after(delay))) wake();  // the loop must shorten its wait
}

void GuiContext::request_other_windows_repaint_after(std::chrono::milliseconds delay) {
  if (move_earlier(others_due_ns_, after(delay))) wake();
}

int GuiContext::wait_timeout_ms() const {
  const int64_t due = std::min(due_ns_.load(), others_due_ns_.load());
  if (due == kNone) return -1;
  int64_t left = (due - now_ns() + 999999) / 1000000;
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60000));
}

bool GuiContext::take_due_repaint() { return take_if_due(due_ns_, kNone); }

bool GuiContext::take_due_other_windows_repaint() { return take_if_due(others_due_ns_, kNone); }

std::expected<void, std::string> run_native(const std::string& app_name, const WindowOptions& options,
                                            const AppFactory& factory) {
  // A logout, `kill PID` or a closed terminal closes the program as its
  // window's close does, without the questions a user at the window gets;
  // one that comes while the window is being made ends the first frame.
  SignalWaker close_waker;
  platform::CloseSignals close_signals([&close_waker] { close_waker.wake(); });
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_APP_NAME, app_name.c_str());
  // Only drivers that show a window: without a display SDL would otherwise
  // fall back to its offscreen driver and run an invisible window forever.
  // SDL_VIDEODRIVER in the environment still wins.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, std::getenv("WAYLAND_DISPLAY") ? "x11,wayland" : "x11",
                          SDL_HINT_DEFAULT);
  // Baked while SDL, the window and its GL context start; outlives the session.
  std::optional<FontAtlasAhead> fonts_ahead;
  if (options.first_fonts) fonts_ahead.emplace(options.first_fonts->font_size, options.first_fonts->scale);
  Session s;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return sdl_failure("cannot start SDL");
  s.sdl = true;
  Uint32 wake_event = SDL_RegisterEvents(1);
  if (wake_event == static_cast<Uint32>(-1)) return sdl_failure("cannot register an event");

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!options.decorated) flags |= SDL_WINDOW_BORDERLESS;
  // A window larger than its monitor opens at the size the first frame's fit
  // gives it: the first picture is already the one that stays, not one cut
  // off by the screen's edge and drawn again after the resize.
  int width = static_cast<int>(options.width), height = static_cast<int>(options.height);
  if (SDL_Rect monitor; SDL_GetDisplayBounds(0, &monitor) == 0) {
    const WindowFit fit = fit_window_to_monitor({0, 0, float(width), float(height)}, float(monitor.w), float(monitor.h));
    if (fit.resize) width = static_cast<int>(fit.rect.w), height = static_cast<int>(fit.rect.h);
  }
  s.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                              flags);
  if (!s.window) return sdl_failure("cannot create the window");
  SDL_SetWindowMinimumSize(s.window, static_cast<int>(options.min_width), static_cast<int>(options.min_height));
  if (options.icon) set_icon(s.window, *options.icon);
  s.gl = SDL_GL_CreateContext(s.window);
  if (!s.gl) return sdl_failure("cannot create the OpenGL context");
  SDL_GL_MakeCurrent(s.window, s.gl);
  SDL_GL_SetSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext(fonts_ahead ? fonts_ahead->atlas() : nullptr);
  s.imgui = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the framework keeps nothing between runs
  io.LogFilename = nullptr;
  if (!ImGui_ImplSDL2_InitForOpenGL(s.window, s.gl)) return std::unexpected(std::string("cannot start the ImGui SDL backend"));
  s.imgui_sdl = true;
  if (!ImGui_ImplOpenGL3_Init("#version 130")) return std::unexpected(std::string("cannot start the ImGui OpenGL backend"));
  s.imgui_gl = true;
  create_renderer_objects();
  set_icon_texture_backend(opengl_icon_texture_backend());

  CreationContext creation;
  creation.ctx = std::make_shared<GuiContext>(wake_event);
  creation.window = s.window;
  creation.gl_context = s.gl;
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (SDL_GetWindowWMInfo(s.window, &wm) && wm.subsystem == SDL_SYSWM_X11) {
    creation.native_window = static_cast<uint64_t>(wm.info.x11.window);
    creation.native_display = wm.info.x11.display;
  }
  std::unique_ptr<GuiApp> app = factory(creation);
  GuiContext& ctx = *creation.ctx;
  close_waker.set(creation.ctx);
  SDL_ShowWindow(s.window);

  const Uint32 window_id = SDL_GetWindowID(s.window);
  bool running = true;
  int frames_left = 2;  // ImGui settles hover and layout one frame after an event
  int showing_frames_left = 2;  // for windows that appear with no event after them
  int settling_rounds_left = 3;   // for layouts that measure again after what changed
  // The pointer as the last motion event gave it. On X11 the backend reads
  // SDL's global pointer state, which only raw XInput events refresh: while
  // a button is held (the mouse is captured) a device that sends none, such
  // as XTEST under remote desktops and input tools, leaves it frozen at the
  // press, and a drag between the panes never moves.
  std::optional<ImVec2> pointer;
  TypedText typed;
  InputReleaseHold releases;
  auto handle = [&](const SDL_Event& ev) {
    if (ev.type == wake_event) return;  // only shortens the wait; the due time decides
    // Held for the main window and the viewer windows alike; a frame after
    // the one that saw the press hands it back.
    if (releases.hold(ev)) {
      frames_left = std::max(frames_left, 2);
      return;
    }
    if (app->route_event(ev)) {
      frames_left = std::max(frames_left, 2);
      return;
    }
    ImGui_ImplSDL2_ProcessEvent(&ev);
    if (auto mods = modifiers_of_key_event(ev)) {
      ImGuiIO& io = ImGui::GetIO();
      io.KeyCtrl = mods->ctrl;
      io.KeyShift = mods->shift;
      io.KeyAlt = mods->alt;
      io.KeySuper = mods->super;
    }
    if (ev.type == SDL_MOUSEMOTION && ev.motion.windowID == window_id)
      pointer = ImVec2(static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y));
    if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_LEAVE) pointer.reset();
    if (auto press = key_press_from_sdl(ev)) ctx.input.presses.push_back(*press);
    if (auto text = typed.of(ev)) ctx.input.texts.push_back(std::move(*text));
    const bool close = ev.type == SDL_QUIT || (ev.type == SDL_WINDOWEVENT &&
                                               ev.window.event == SDL_WINDOWEVENT_CLOSE && ev.window.windowID == window_id);
    if (close && app->close_allowed()) running = false;
    frames_left = std::max(frames_left, 2);
    showing_frames_left = 2;
  };
  // Glyphs asked for since the last look are baked, and the atlas texture made again.
  auto rebuild_fonts_and_texture = [] {
    if (!rebuild_fonts_if_needed(ImGui::GetCurrentContext())) return false;
    remake_fonts_texture();
    return true;
  };
  while (running) {
    SDL_Event ev;
    if (frames_left <= 0) {
      int timeout = ctx.wait_timeout_ms();
      if (timeout < 0 ? SDL_WaitEvent(&ev) : SDL_WaitEventTimeout(&ev, timeout)) handle(ev);
    }
    while (running && SDL_PollEvent(&ev)) handle(ev);
    if (app->quit_requested() || close_signals.received()) running = false;
    if (!running) break;
    // Two, as after input: a window that grew from what arrived takes its new
    // size in the frame after the one that laid it out.
    if (ctx.take_due_repaint()) frames_left = std::max(frames_left, 2);
    if (frames_left <= 0) {
      // Only a viewer asked (an animation's next frame): that window is drawn
      // alone, without the main window's frames before it.
      if (ctx.take_due_other_windows_repaint()) {
        rebuild_fonts_and_texture();
        app->update_other_windows(ctx);
        if (fonts_need_rebuild(ImGui::GetCurrentContext())) frames_left = std::max(frames_left, 1);
      }
      continue;
    }
    ctx.take_due_other_windows_repaint();  // this frame draws them too
    --frames_left;
    Uint32 window_flags = SDL_GetWindowFlags(s.window);
    ctx.window_hidden = (window_flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
    if (window_flags & SDL_WINDOW_MINIMIZED) {
      ctx.input = {};
      app->logic(ctx);  // the queue keeps moving while minimized
      // The viewer windows still draw, on the shared atlas.
      rebuild_fonts_and_texture();
      app->update_other_windows(ctx);
      if (fonts_need_rebuild(ImGui::GetCurrentContext())) frames_left = std::max(frames_left, 1);
      continue;
    }

    // A pass that asked for glyphs the atlas lacks (a name or typed text in
    // a script seen for the first time) is drawn again at once, before it is
    // shown: no picture ever holds the boxes of missing glyphs, and the
    // rebuild, which can take a good part of a second, happens while the
    // last picture stays. The pass again takes no new input: what the first
    // pass was given (keys and text typed, clicks) stays given to that pass
    // only, and what is held stays held. After a rebuild one more pass lets
    // what was measured with the old glyphs settle.
    for (int pass = 0;; ++pass) {
      const bool rebuilt = rebuild_fonts_and_texture();
      // New glyph sizes change what auto-sized windows measure: let them settle.
      if (rebuilt) frames_left = std::max(frames_left, 2);
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      discount_font_rebuild_time(ImGui::GetCurrentContext());
      if (pointer && io.MousePos.x > -FLT_MAX) io.MousePos = *pointer;
      ImGui::NewFrame();
      app->logic(ctx);
      app->update(ctx);
      ctx.input = {};
      kit_request_glyphs_of_edited_text();
      ImGui::Render();
      const bool lacking = fonts_need_rebuild(ImGui::GetCurrentContext());
      if (pass + 1 < kMostPasses && (lacking || (rebuilt && pass > 0))) continue;
      break;
    }
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
               static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(s.window);
    // Glyphs this frame asked for are baked before the next one, which must come.
    if (fonts_need_rebuild(ImGui::GetCurrentContext())) frames_left = std::max(frames_left, 1);
    for (const SDL_Event& held : releases.take_after_frame()) handle(held);
    // A window that just appeared (a menu, a tooltip, a dialog) shows only in
    // the next frame; no event may come to ask for it. A press and release
    // between two frames open a context menu only in the second of them.
    // Likewise a tooltip whose text the click changed.
    if (frames_left <= 0 && showing_frames_left > 0 &&
        (new_window_waits_to_show(ImGui::GetCurrentContext()) || tooltip_resizes(ImGui::GetCurrentContext()))) {
      --showing_frames_left;
      frames_left = 1;
    }
    // A scrolling body that measured itself anew is drawn at that size in the
    // next frame, and the window around it takes its size in the one after:
    // no event may come to ask for them. A layout that never settles stops
    // asking after a few rounds.
    if (!layout_settling(ImGui::GetCurrentContext())) {
      settling_rounds_left = 3;
    } else if (settling_rounds_left > 0) {
      --settling_rounds_left;
      frames_left = std::max(frames_left, 2);
    }
  }
  close_waker.set(nullptr);
  app->on_exit();
  ctx.shut_down();
  app.reset();
  clear_icon_textures();
  forget_kit_context(ImGui::GetCurrentContext());
  return {};
}

}  // namespace quillmoor

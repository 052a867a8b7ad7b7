/*
 * Runs one viewer window from creation to destruction, with its own SDL window and ImGui context
 * and, where the driver allows, its own GL context sharing the main one's objects. Between frames
 * process_event collects key presses, typed text and the pointer. begin_frame applies them and
 * makes this window's contexts current, the caller then draws its content, and end_frame renders
 * and goes back to the main window's contexts. The two frame calls must therefore come as a pair.
 * Elsewhere, code that switches the ImGui context puts a valid one back before it returns.
 */
#include "app/viewer_window/viewer_surface.h"

#include <cfloat>

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/imgui_sdl_event.h"
#include "app/kit/text_field.h"
#include "app/kit/keypad_keys.h"
#include "app/kit/window_showing.h"
#include "platform/window_title.h"

namespace quillmoor {

namespace {

// SDL window units, not pixels: with SDL_WINDOW_ALLOW_HIGHDPI the framebuffer can be larger than
// this.
constexpr int kInnerWidth = kViewerInnerWidth, kInnerHeight = kViewerInnerHeight, kMinWidth = 480, kMinHeight = 320;

// Keypad plus, minus and Enter share the value of their main-keyboard twins. A key without a case
// becomes Other instead of being dropped, so each key-down still yields one entry in presses_.
ViewerKey viewer_key(SDL_Keycode k) {
  switch (k) {
    case SDLK_RIGHT: return ViewerKey::Right;
    case SDLK_PAGEDOWN: return ViewerKey::PageDown;
    case SDLK_SPACE: return ViewerKey::Space;
    case SDLK_LEFT: return ViewerKey::Left;
    case SDLK_PAGEUP: return ViewerKey::PageUp;
    case SDLK_BACKSPACE: return ViewerKey::Backspace;
    case SDLK_HOME: return ViewerKey::Home;
    case SDLK_END: return ViewerKey::End;
    case SDLK_PLUS: case SDLK_KP_PLUS: return ViewerKey::Plus;
    case SDLK_EQUALS: return ViewerKey::Equals;
    case SDLK_MINUS: case SDLK_KP_MINUS: return ViewerKey::Minus;
    case SDLK_0: return ViewerKey::Zero;
    case SDLK_1: return ViewerKey::One;
    case SDLK_f: return ViewerKey::F;
    case SDLK_r: return ViewerKey::R;
    case SDLK_i: return ViewerKey::I;
    case SDLK_p: return ViewerKey::P;
    case SDLK_ESCAPE: return ViewerKey::Escape;
    case SDLK_F11: return ViewerKey::F11;
    case SDLK_UP: return ViewerKey::Up;
    case SDLK_DOWN: return ViewerKey::Down;
    case SDLK_RETURN: case SDLK_KP_ENTER: return ViewerKey::Enter;
    case SDLK_m: return ViewerKey::M;
    case SDLK_n: return ViewerKey::N;
    case SDLK_b: return ViewerKey::B;
    case SDLK_s: return ViewerKey::S;
    case SDLK_a: return ViewerKey::A;
    case SDLK_t: return ViewerKey::T;
    case SDLK_LEFTBRACKET: return ViewerKey::BracketLeft;
    case SDLK_RIGHTBRACKET: return ViewerKey::BracketRight;
    case SDLK_PERIOD: return ViewerKey::Period;
    case SDLK_COMMA: return ViewerKey::Comma;
    case SDLK_w: return ViewerKey::W;
    case SDLK_F3: return ViewerKey::F3;
    default: return ViewerKey::Other;
  }
}

// The temporary surface borrows the icon's pixels without copying them, so they must stay alive
// until it is freed. SDL keeps its own copy for the window, which is why the surface can go at
// once. Rows are tightly packed RGBA: an icon 48 pixels wide has a pitch of 192 bytes. If no
// surface can be made, the window simply keeps its default icon.
void set_window_icon(SDL_Window* window, const AppImage& icon) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(icon.pixels.data()), static_cast<int>(icon.width), static_cast<int>(icon.height), 32,
      static_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

}  // namespace

// Returns null on failure. The object is owned from its first line on, so an early return runs the
// destructor on a half-built window; that is why the destructor tests its handles before releasing
// them.
std::unique_ptr<ViewerSurface> ViewerSurface::create(const ViewerSurfaceShared& shared, const std::string& title,
                                                     const ViewerLook& look) {
  if (!shared.main_window || !shared.gl_context) return nullptr;  // no window system to show it in
  std::unique_ptr<ViewerSurface> s(new ViewerSurface());
  s->shared_ = shared;
  s->title_ = title;
  s->look_ = look;
  // Hidden until its first frame is drawn: a mapped window without one is an
  // empty, see-through frame on the desktop.
  s->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kInnerWidth,
                                kInnerHeight,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!s->window_) return nullptr;
  SDL_SetWindowMinimumSize(s->window_, kMinWidth, kMinHeight);
  if (shared.icon) set_window_icon(s->window_, *shared.icon);
  s->window_id_ = SDL_GetWindowID(s->window_);
  SDL_SysWMinfo wm;
  // SDL fills in the window information only if the caller has set the version first. On systems
  // other than X11 native_ stays empty, and set_title then leaves out the platform call.
  SDL_VERSION(&wm.version);
  if (SDL_GetWindowWMInfo(s->window_, &wm) && wm.subsystem == SDL_SYSWM_X11) {
    s->native_ = static_cast<uint64_t>(wm.info.x11.window);
    s->native_display_ = wm.info.x11.display;
    platform::set_window_title(NativeWindow{s->native_display_, *s->native_}, title);
  }

  // A GL context of its own, sharing the main one's textures and buffers:
  // one context bound to each window in turn makes the driver drop the
  // window it leaves and build the one it enters again (Mesa: their buffers
  // and shared-memory images, every frame of every window), and an
  // animation's frame then reaches the screen tens of milliseconds late.
  SDL_GL_MakeCurrent(shared.main_window, shared.gl_context);
  // The new context shares with whichever context is current when it is created, so the main one
  // has to be made current first. The attribute is global to SDL and is reset afterwards, so that
  // contexts created later do not share by accident.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  s->gl_ = SDL_GL_CreateContext(s->window_);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  s->own_gl_ = s->gl_ != nullptr;
  if (!s->own_gl_) s->gl_ = shared.gl_context;  // still drawn, on the main window's context
  SDL_GL_MakeCurrent(s->window_, s->gl_);

  ImGuiContext* previous = ImGui::GetCurrentContext();
  // A null atlas makes ImGui create one owned by the new context; a shared one is left alone when
  // the context is destroyed.
  ImFontAtlas* atlas = nullptr;
  if (shared.main_context) {
    ImGui::SetCurrentContext(shared.main_context);
    atlas = ImGui::GetIO().Fonts;
  }
  s->ctx_ = ImGui::CreateContext(atlas);
  ImGui::SetCurrentContext(s->ctx_);
  ImGuiIO& io = ImGui::GetIO();
  // Without these names ImGui neither loads nor saves window settings, so the viewer windows do
  // not write over one another's state in a common file.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  install_fonts(s->ctx_, look.theme, look.font_size, look.scale);
  s->sdl_backend_ = ImGui_ImplSDL2_InitForOpenGL(s->window_, s->gl_);
  s->gl_backend_ = ImGui_ImplOpenGL3_Init("#version 130");
  if (s->gl_backend_) create_renderer_objects();
  // The caller's contexts are restored before the backends' results are checked, so a failed
  // creation leaves them current too.
  ImGui::SetCurrentContext(previous);
  SDL_GL_MakeCurrent(shared.main_window, shared.gl_context);
  if (!s->sdl_backend_ || !s->gl_backend_) return nullptr;
  return s;
}

// Teardown runs in reverse order of need: the backends shut down while their ImGui and GL contexts
// are current, then the ImGui context goes, then the GL context, and the window last.
ViewerSurface::~ViewerSurface() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  if (ctx_) {
    ImGui::SetCurrentContext(ctx_);
    if (window_ && gl_) SDL_GL_MakeCurrent(window_, gl_);
    if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
    if (sdl_backend_) ImGui_ImplSDL2_Shutdown();
    forget_kit_context(ctx_);
    ImGui::DestroyContext(ctx_);
  }
  if (shared_.main_window && shared_.gl_context) SDL_GL_MakeCurrent(shared_.main_window, shared_.gl_context);
  // In the fallback case gl_ is the main window's context and must outlive this object.
  if (own_gl_) SDL_GL_DeleteContext(gl_);
  // Read before the window is destroyed, when its flags can still be asked for. has_keyboard_
  // would not do here: it starts out true, before any focus event has come.
  const bool had_keyboard = window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
  if (window_) SDL_DestroyWindow(window_);
  if (shared_.main_window && focus_from_main_ && had_keyboard) {
    SDL_RaiseWindow(shared_.main_window);
    SDL_SetWindowInputFocus(shared_.main_window);
  }
  if (shared_.main_window && shared_.gl_context) SDL_GL_MakeCurrent(shared_.main_window, shared_.gl_context);
  // If this window's context was the current one, it no longer exists, so the main context takes
  // its place.
  ImGui::SetCurrentContext(previous == ctx_ ? shared_.main_context : previous);
  // Our backend deleted the texture of the shared atlas: the main window
  // makes its own again, or its text would vanish.
  if (gl_backend_ && shared_.main_context) {
    ImGuiContext* now = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(shared_.main_context);
    remake_fonts_texture();
    ImGui::SetCurrentContext(now);
  }
}

// A close is only noted, for take_close_request to report, and does not reach ImGui.
void ViewerSurface::process_event(const SDL_Event& ev) {
  if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE) {
    close_requested_ = true;
    return;
  }
  if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) has_keyboard_ = true;
  if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) has_keyboard_ = false;
  if (ev.type == SDL_MOUSEMOTION) pointer_ = ImVec2(float(ev.motion.x), float(ev.motion.y));
  // With no position of its own, begin_frame leaves the backend's in place.
  if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_LEAVE) pointer_.reset();
  if (ev.type == SDL_KEYDOWN) {
    const Uint16 mod = ev.key.keysym.mod;
    const ViewerKey key = viewer_key(keypad_key_as_printed(ev.key.keysym.sym, (mod & KMOD_NUM) != 0));
    presses_.push_back({key, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_SHIFT) != 0, ev.key.repeat != 0});
  }
  if (auto text = typed_.of(ev)) texts_.push_back(std::move(*text));
  // Another window's context may be current when an event arrives, so it is swapped out for this
  // one call and put back.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ctx_);
  give_event_to_imgui(ev);
  ImGui::SetCurrentContext(previous);
}

// Reading clears the request: several closes before one call count once, and the next call returns
// false.
bool ViewerSurface::take_close_request() {
  bool was = close_requested_;
  close_requested_ = false;
  return was;
}

void ViewerSurface::set_title(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  SDL_SetWindowTitle(window_, title.c_str());
  if (native_) platform::set_window_title(NativeWindow{native_display_, *native_}, title);
}

// Compared with the last value asked for, which starts as false, so turning it off on a new window
// makes no SDL call.
void ViewerSurface::set_always_on_top(bool on) {
  if (on == always_on_top_) return;
  always_on_top_ = on;
  SDL_SetWindowAlwaysOnTop(window_, on ? SDL_TRUE : SDL_FALSE);
}

// The desktop variant covers the screen at its present resolution and does not switch the display
// mode.
void ViewerSurface::set_fullscreen(bool on) { SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }

void ViewerSurface::raise() {
  if (shown_) SDL_RaiseWindow(window_);
  else raise_when_shown_ = true;  // SDL raises no hidden window
}

void ViewerSurface::begin_frame(const ViewerLook& look) {
  ImGui::SetCurrentContext(ctx_);
  // Fonts are installed again only when the look differs from the last one, and before
  // ImGui::NewFrame, so the whole frame is laid out with the new look.
  if (!(look == look_)) {
    look_ = look;
    install_fonts(ctx_, look.theme, look.font_size, look.scale);
  }
  SDL_GL_MakeCurrent(window_, gl_);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  discount_font_rebuild_time(ctx_);
  // Must stand after the SDL backend, which writes MousePos itself, and before ImGui::NewFrame,
  // which reads it. A position of -FLT_MAX means there is no mouse, and is kept.
  if (ImGuiIO& io = ImGui::GetIO(); pointer_ && io.MousePos.x > -FLT_MAX) io.MousePos = *pointer_;
  ImGui::NewFrame();
  // The repeats of an Enter or Escape that ended a field are that field's.
  std::erase_if(presses_, [](const ViewerKeyPress& k) {
    return (k.key == ViewerKey::Enter && (kit_key_kept(ImGuiKey_Enter) || kit_key_kept(ImGuiKey_KeyPadEnter))) ||
           (k.key == ViewerKey::Escape && kit_key_kept(ImGuiKey_Escape));
  });
  // Characters above U+FFFF reach the fields only this way.
  kit_set_typed_text(texts_);
  // The presses, by contrast, stay readable through presses() until end_frame clears them.
  texts_.clear();
}

bool ViewerSurface::end_frame() {
  kit_request_glyphs_of_edited_text();
  ImGui::Render();
  // A window that keeps waiting gets two extra frames: the count goes from 2 to 1 to 0 with
  // another_frame_ true, and the third waiting frame sets it to false. A frame with nothing
  // waiting restores the count to 2.
  if (new_window_waits_to_show(ctx_)) {
    another_frame_ = showing_frames_left_ > 0;
    if (another_frame_) --showing_frames_left_;
  } else {
    another_frame_ = false;
    showing_frames_left_ = 2;
  }
  ImGuiIO& io = ImGui::GetIO();
  // The viewport is in pixels: a display size of 1100 by 760 at a framebuffer scale of 2 gives
  // 2200 by 1520.
  glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
             static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
  glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  // A frame that asked for glyphs the shared atlas lacks is not shown: the
  // main loop adds them and draws every window again at once.
  const bool shows = !fonts_need_rebuild(ctx_);
  // When the frame is held back nothing is swapped, and a window not yet mapped stays hidden until
  // a later frame passes this test.
  if (shows) {
    if (!shown_) {
      // Mapped with its first picture, drawn again into the now mapped window.
      SDL_ShowWindow(window_);
      // Carries out a raise() that came while the window was still hidden.
      if (raise_when_shown_) SDL_RaiseWindow(window_);
      shown_ = true;
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    SDL_GL_SwapWindow(window_);
  }
  // Cleared even if the frame was not shown: the content has already had these presses, and would
  // otherwise act on them twice.
  presses_.clear();
  if (shared_.main_window) SDL_GL_MakeCurrent(shared_.main_window, shared_.gl_context);
  ImGui::SetCurrentContext(shared_.main_context);
  return shows;
}

}  // namespace quillmoor

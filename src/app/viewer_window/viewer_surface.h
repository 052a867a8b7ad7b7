// One viewer window's native side: its own SDL window and ImGui context on
// the main window's GL context and font atlas (ImGui 1.86 has one window
// per context). Its frames are drawn inside the main window's frame.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/typed_text.h"
#include "config/config_enums.h"
#include "shell/app_image.h"
#include "viewers/viewer_keys.h"

struct SDL_Window;
union SDL_Event;

namespace quillmoor {

// What every viewer window shares with the main window.
struct ViewerSurfaceShared {
  SDL_Window* main_window = nullptr;
  void* gl_context = nullptr;
  ImGuiContext* main_context = nullptr;
  std::shared_ptr<const AppImage> icon;
};

// The kit's look of the moment (theme, text size, zoom), copied into every window.
struct ViewerLook {
  Theme theme = Theme::Dark;
  float font_size = 15;
  float scale = 1;
  bool operator==(const ViewerLook&) const = default;
};

// The inner size a viewer window opens at.
inline constexpr int kViewerInnerWidth = 1100, kViewerInnerHeight = 760;

class ViewerSurface {
 public:
  // Nothing when SDL cannot make the window.
  static std::unique_ptr<ViewerSurface> create(const ViewerSurfaceShared& shared, const std::string& title,
                                               const ViewerLook& look);
  ~ViewerSurface();
  ViewerSurface(const ViewerSurface&) = delete;
  ViewerSurface& operator=(const ViewerSurface&) = delete;

  uint32_t window_id() const { return window_id_; }
  std::optional<uint64_t> native_handle() const { return native_; }
  ImGuiContext* context() const { return ctx_; }

  // Events of this window only: fed to its context; key presses and typed text collected.
  void process_event(const SDL_Event& ev);
  bool take_close_request();
  const std::vector<ViewerKeyPress>& presses() const { return presses_; }

  void set_title(const std::string& title);
  void set_always_on_top(bool on);
  void set_fullscreen(bool on);
  void raise();
  // This window took the keyboard from the main window: closing it while it
  // still has the keyboard gives the keyboard back to the main window.
  void set_focus_came_from_main(bool from_main) { focus_from_main_ = from_main; }
  // The system gives this window the keyboard (until told otherwise, it does).
  bool has_keyboard() const { return has_keyboard_; }

  // Makes this window's context current and starts its frame...
  void begin_frame(const ViewerLook& look);
  // ...renders and shows it, then gives the main window back its context;
  // false when the frame was not shown (it waits for glyphs).
  bool end_frame();
  // The frame just ended began a window that only the next frame shows.
  bool wants_another_frame() const { return another_frame_; }

 private:
  ViewerSurface() = default;
  ViewerSurfaceShared shared_;
  SDL_Window* window_ = nullptr;
  uint32_t window_id_ = 0;
  std::optional<uint64_t> native_;
  void* native_display_ = nullptr;  // Display*, X11 only
  void* gl_ = nullptr;  // its own GL context, or the main window's when it could not have one
  bool own_gl_ = false;
  ImGuiContext* ctx_ = nullptr;
  bool sdl_backend_ = false, gl_backend_ = false;
  bool close_requested_ = false;
  std::vector<ViewerKeyPress> presses_;
  // The pointer as this window's last motion event gave it: the backend's
  // global pointer state stays frozen at a press while the button is held
  // when the device sends no raw input (XTEST, remote desktops).
  std::optional<ImVec2> pointer_;
  TypedText typed_;
  std::vector<std::string> texts_;  // typed since the last frame, for the kit's fields
  std::string title_;
  bool always_on_top_ = false;
  ViewerLook look_;
  bool focus_from_main_ = false;
  bool has_keyboard_ = true;
  bool shown_ = false;  // mapped: a first frame was drawn
  bool raise_when_shown_ = false;
  bool another_frame_ = false;
  int showing_frames_left_ = 2;  // a window that stays hidden is not redrawn for ever
};

}  // namespace quillmoor

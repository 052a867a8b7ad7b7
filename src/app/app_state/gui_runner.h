// The GUI framework: one SDL2 window with an OpenGL 3 context and Dear ImGui,
// a loop that sleeps while nothing happens, and the application object it
// drives every frame.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_main.h"
#include "chrome/shortcut_table.h"

struct SDL_Window;
union SDL_Event;

namespace quillmoor {

// Shared handle of the framework: any thread may ask for a repaint; the
// loop wakes up and draws a frame.
class GuiContext {
 public:
  explicit GuiContext(uint32_t wake_event) : wake_event_(wake_event) {}
  void request_repaint();
  // At the latest after `delay`. Any frame drawn sooner satisfies it: ask
  // again from logic() while it is still needed.
  void request_repaint_after(std::chrono::milliseconds delay);
  // A frame of the other windows (the viewers) only, at the latest after
  // `delay`: the main window is not drawn for it. Any frame that draws them
  // sooner satisfies it. Interface thread.
  void request_other_windows_repaint_after(std::chrono::milliseconds delay);

  // Loop side.
  // Milliseconds until the earliest requested repaint, or -1 for none.
  int wait_timeout_ms() const;
  // True (and forgotten) when a requested repaint is due.
  bool take_due_repaint();
  // The same for a repaint of the other windows only.
  bool take_due_other_windows_repaint();
  void shut_down() { alive_.store(false); }
  uint32_t wake_event() const { return wake_event_; }

  // This frame's key presses and typed texts, collected from the window's
  // events by the loop (ImGui 1.86 has no event queue); the application
  // consumes from it.
  FrameInput input;
  // The window is minimized or occluded.
  bool window_hidden = false;

 private:
  void wake();
  using Clock = std::chrono::steady_clock;
  static constexpr int64_t kNone = INT64_MAX;
  uint32_t wake_event_;
  std::atomic<bool> alive_{true};
  // Steady-clock times of the earliest repaint of everything, and of the
  // other windows only.
  std::atomic<int64_t> due_ns_{kNone};
  std::atomic<int64_t> others_due_ns_{kNone};
};

// What the application factory gets from the framework.
struct CreationContext {
  std::shared_ptr<GuiContext> ctx;
  SDL_Window* window = nullptr;
  void* gl_context = nullptr;  // the one GL context, shared by every window
  std::optional<uint64_t> native_window;  // the X11 window id when there is one
  void* native_display = nullptr;         // its X11 connection (Display*)
};

// The application object's side of the framework.
class GuiApp {
 public:
  virtual ~GuiApp() = default;
  // Every frame, before drawing: drain background work, schedule repaints.
  virtual void logic(GuiContext& ctx) = 0;
  // Every frame: draw.
  virtual void update(GuiContext& ctx) = 0;
  // Once, when the window closes.
  virtual void on_exit() = 0;
  // An event of another window of the application (a viewer window): true
  // when the application took it, and the main window never sees it.
  virtual bool route_event(const SDL_Event& /*ev*/) { return false; }
  // While the main window is minimized: the other windows still draw.
  virtual void update_other_windows(GuiContext& /*ctx*/) {}
  // The user asked to close the main window: false keeps it open (the
  // application asks first, and later answers true from quit_requested).
  virtual bool close_allowed() { return true; }
  virtual bool quit_requested() { return false; }
};

using AppFactory = std::function<std::unique_ptr<GuiApp>(CreationContext&)>;

// Opens the window, calls the factory, runs until the window is closed
// (SDL_QUIT or the window's close request), then calls on_exit. Errors come
// back as text; a normal close is success.
std::expected<void, std::string> run_native(const std::string& app_name, const WindowOptions& options,
                                            const AppFactory& factory);

}  // namespace quillmoor

#include "video_player/child_window.h"

// X11 last: it defines macros such as None and Status.
#include <X11/Xlib.h>

namespace quillmoor {

struct VideoChildWindow::Impl {
  Display* display = nullptr;
  Window window = 0;
  ~Impl() {
    if (display) {
      if (window) XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }
};

std::expected<VideoChildWindow, std::string> VideoChildWindow::create(uint64_t parent) {
  auto impl = std::make_unique<Impl>();
  // A connection of its own, so nothing here interleaves with the GUI's.
  impl->display = XOpenDisplay(nullptr);
  if (!impl->display) return std::unexpected(std::string("XOpenDisplay failed"));
  XSetWindowAttributes attrs{};
  attrs.background_pixel = BlackPixel(impl->display, DefaultScreen(impl->display));
  // No input selected and none blocked: pointer events go on to the viewer window.
  attrs.event_mask = NoEventMask;
  attrs.do_not_propagate_mask = NoEventMask;
  impl->window = XCreateWindow(impl->display, static_cast<Window>(parent), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel | CWEventMask | CWDontPropagate, &attrs);
  XSync(impl->display, False);
  if (!impl->window) return std::unexpected(std::string("XCreateWindow failed"));
  return VideoChildWindow(std::move(impl));
}

VideoChildWindow::VideoChildWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoChildWindow::VideoChildWindow(VideoChildWindow&&) noexcept = default;
VideoChildWindow& VideoChildWindow::operator=(VideoChildWindow&&) noexcept = default;
VideoChildWindow::~VideoChildWindow() = default;

uint64_t VideoChildWindow::id() const { return impl_->window; }

void VideoChildWindow::place(int32_t x, int32_t y, int32_t w, int32_t h) {
  XMoveResizeWindow(impl_->display, impl_->window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XMapRaised(impl_->display, impl_->window);
  XFlush(impl_->display);
}

void VideoChildWindow::hide() {
  XUnmapWindow(impl_->display, impl_->window);
  XFlush(impl_->display);
}

}  // namespace quillmoor

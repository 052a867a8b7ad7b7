// The source side of the XDND protocol (version 5), run on the window's own
// X connection while the interface waits: the main loop draws nothing until
// the button is released, and every event that is not the drag's goes back
// into the queue for the toolkit afterwards.
#include "platform/file_drag.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

namespace quillmoor {

namespace fs = std::filesystem;

std::string file_uri_list(const std::vector<fs::path>& paths) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const fs::path& p : paths) {
    out += "file://";
    for (unsigned char c : p.native()) {
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    out += "\r\n";
  }
  return out;
}

namespace {

constexpr long kVersion = 5;
constexpr int kPictureOffset = 16;  // keeps the picture from under the hot spot

// Windows can vanish at any moment during a drag; their errors are expected.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The Xlib error handler is one for the whole process, so the former one is put back when the
// scope ends. Without this, a target window that closes during the drag would reach Xlib's default
// handler, which ends the program.
struct ErrorHandlerScope {
  XErrorHandler old = XSetErrorHandler(ignore_x_error);
  ~ErrorHandlerScope() { XSetErrorHandler(old); }
};

struct Atoms {
  Atom aware, proxy, enter, position, status, leave, drop, finished, selection, copy, uri_list, text_plain,
      text_plain_utf8, utf8_string, targets, wm_type, wm_type_dnd;
};

// The names, the fields of Atoms and the indices in the return stand in the same order; a new atom
// has to be added at the same place in all three. One call fetches them together, and False
// creates those the server does not know yet.
Atoms intern_atoms(Display* d) {
  const char* names[] = {"XdndAware",  "XdndProxy",      "XdndEnter",
                         "XdndPosition", "XdndStatus",   "XdndLeave",
                         "XdndDrop",   "XdndFinished",   "XdndSelection",
                         "XdndActionCopy", "text/uri-list", "text/plain",
                         "text/plain;charset=utf-8", "UTF8_STRING", "TARGETS",
                         "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DND"};
  constexpr int n = sizeof(names) / sizeof(names[0]);
  Atom a[n];
  XInternAtoms(d, const_cast<char**>(names), n, False, a);
  return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16]};
}

// Reads the first item of a property, or nothing when it is absent, of another type or the window
// is gone. Xlib hands format 32 data over as an array of long, even where long has 64 bits, hence
// the cast.
std::optional<unsigned long> long_property(Display* d, Window w, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1, False, type, &actual, &format, &count, &after, &data) != Success)
    return std::nullopt;
  std::optional<unsigned long> value;
  if (data && actual == type && format == 32 && count == 1) value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return value;
}

// Comparison covers all three members, so a window whose proxy or version changes during the drag
// counts as a new target and is entered afresh.
struct DropWindow {
  Window window = None;   // the one the messages name
  Window send_to = None;  // its proxy, or itself
  long version = 0;
  bool operator==(const DropWindow&) const = default;
};

// The XDND-aware window under the root point, walking down from the top
// level the way the pointer would find it.
DropWindow drop_window_at(Display* d, const Atoms& a, int x, int y, Window skip) {
  Window root = DefaultRootWindow(d);
  Window w = root;
  // Each round asks for the child of `w` under the point and steps into it, until a window
  // announces XDND or there is no child left. The bound ends the walk in a very deep tree.
  for (int depth = 0; depth < 32; ++depth) {
    Window child = None;
    int cx = 0, cy = 0;
    // The picture window is not looked through: with the pointer on it there is no target.
    if (!XTranslateCoordinates(d, root, w, x, y, &cx, &cy, &child) || child == None || child == skip) return {};
    w = child;
    Window target = w;
    if (auto proxy = long_property(d, w, a.proxy, XA_WINDOW)) {
      // A proxy counts only when it names itself (the protocol's check
      // against a stale property).
      if (long_property(d, static_cast<Window>(*proxy), a.proxy, XA_WINDOW) == proxy) target = *proxy;
    }
    // A window with a version below 3 is passed over and the walk goes on to its children. The
    // lower version of the two sides is spoken: a target with 4 gets 4, one with 6 gets 5.
    if (auto version = long_property(d, target, a.aware, XA_ATOM); version && *version >= 3)
      return {w, target, std::min<long>(static_cast<long>(*version), kVersion)};
  }
  return {};
}

void send_message(Display* d, const DropWindow& to, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = to.window;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  // With an empty event mask the server delivers to the client that created `send_to`. The message
  // still names `window`, so a proxy knows which window is meant.
  XSendEvent(d, to.send_to, False, NoEventMask, &e);
  XFlush(d);
}

void answer_selection_request(Display* d, const Atoms& a, const XSelectionRequestEvent& r, const std::string& list) {
  XEvent reply{};
  XSelectionEvent& n = reply.xselection;
  n.type = SelectionNotify;
  n.display = d;
  n.requestor = r.requestor;
  n.selection = r.selection;
  n.target = r.target;
  n.time = r.time;
  // None is the refusal; it is replaced only after the data has been written to the requestor's
  // window. A reply goes out in both cases, so the requestor is not left waiting.
  n.property = None;
  // Older clients may send no property; the convention is then to use the target atom as its name.
  const Atom property = r.property != None ? r.property : r.target;
  // Request sizes count units of four bytes, and 256 bytes are left for the request's own header:
  // 65535 units give 261884 bytes. The extended size is 0 on a server without big requests, so the
  // larger one is taken. A longer list is refused, not sent in pieces.
  const size_t max_bytes = static_cast<size_t>(std::max(XExtendedMaxRequestSize(d), XMaxRequestSize(d))) * 4 - 256;
  if (r.selection == a.selection) {
    if (r.target == a.targets) {
      Atom offered[] = {a.targets, a.uri_list, a.text_plain, a.text_plain_utf8, a.utf8_string};
      XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(offered),
                      5);
      n.property = property;
    } else if ((r.target == a.uri_list || r.target == a.text_plain || r.target == a.text_plain_utf8 ||
                r.target == a.utf8_string) &&
               list.size() <= max_bytes) {
      XChangeProperty(d, r.requestor, property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
      n.property = property;
    }
  }
  XSendEvent(d, r.requestor, False, NoEventMask, &reply);
  XFlush(d);
}

// A small override-redirect window beside the pointer showing the picture.
class PictureWindow {
 public:
  PictureWindow(Display* d, const Atoms& a, const DragPicture* picture, int x, int y) : d_(d) {
    // From here on each return leaves a window that is None, and the drag runs without a picture.
    // The size check keeps the pixel loop inside the four bytes per pixel that the caller gave.
    if (!picture || picture->width == 0 || picture->height == 0 ||
        picture->pixels.size() < size_t(picture->width) * picture->height * 4)
      return;
    const int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    const int depth = DefaultDepth(d, screen);
    // The loop below packs red, green and blue as 0xRRGGBB, which is right only for a visual with
    // these masks.
    if ((depth != 24 && depth != 32) || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
        visual->blue_mask != 0xFF)
      return;
    const uint32_t w = picture->width, h = picture->height;
    // The image takes this buffer over and XDestroyImage frees it with malloc's counterpart, so it
    // has to come from malloc. Until the image exists it is freed here.
    char* data = static_cast<char*>(std::malloc(size_t(w) * h * 4));
    if (!data) return;
    image_ = XCreateImage(d, visual, depth, ZPixmap, 0, data, w, h, 32, 0);
    if (!image_) {
      std::free(data);
      return;
    }
    // The buffer was sized for four bytes per pixel; another layout would not match it.
    if (image_->bits_per_pixel != 32) {
      XDestroyImage(image_);
      image_ = nullptr;
      return;
    }
    constexpr uint32_t backdrop = 0x40;  // a dark grey under transparent parts
    for (uint32_t row = 0; row < h; ++row)
      for (uint32_t col = 0; col < w; ++col) {
        const uint8_t* px = &picture->pixels[(size_t(row) * w + col) * 4];
        // Blends by alpha, with 127 added to round to the nearest: 200 at alpha 128 gives (25600 +
        // 8128 + 127) / 255 = 132. Alpha 0 gives the backdrop, 64, and alpha 255 the colour
        // itself.
        auto over = [&](uint8_t c) { return (c * px[3] + backdrop * (255 - px[3]) + 127) / 255; };
        XPutPixel(image_, int(col), int(row), (over(px[0]) << 16) | (over(px[1]) << 8) | over(px[2]));
      }
    XSetWindowAttributes attrs{};
    // Keeps the window manager from placing, framing or focusing the window.
    attrs.override_redirect = True;
    attrs.background_pixel = BlackPixel(d, screen);
    attrs.border_pixel = 0;
    attrs.event_mask = ExposureMask;
    window_ = XCreateWindow(d, DefaultRootWindow(d), x + kPictureOffset, y + kPictureOffset, w, h, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask,
                            &attrs);
    XChangeProperty(d, window_, a.wm_type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&a.wm_type_dnd), 1);
    gc_ = XCreateGC(d, window_, 0, nullptr);
    XMapRaised(d, window_);
  }
  ~PictureWindow() {
    if (gc_) XFreeGC(d_, gc_);
    if (window_) XDestroyWindow(d_, window_);
    if (image_) XDestroyImage(image_);
    XFlush(d_);
  }
  PictureWindow(const PictureWindow&) = delete;
  PictureWindow& operator=(const PictureWindow&) = delete;

  Window window() const { return window_; }
  // Moves by the same offset as at creation, so the pointer stays outside the picture and the
  // window below it can be found.
  void follow(int x, int y) {
    if (window_) XMoveWindow(d_, window_, x + kPictureOffset, y + kPictureOffset);
  }
  // Called on Expose, not after mapping: what is drawn before the window is visible would be lost.
  void draw() {
    if (window_ && image_) XPutImage(d_, window_, gc_, image_, 0, 0, 0, 0, image_->width, image_->height);
  }

 private:
  Display* d_;
  Window window_ = None;
  XImage* image_ = nullptr;
  GC gc_ = nullptr;
};

bool next_event(Display* d, XEvent& ev, int timeout_ms) {
  // Xlib may already hold events it has read, which poll on the socket would not show, so its
  // queue is asked first. It is asked again after poll because the bytes may be a reply or an
  // error and no event. XPending also flushes the requests still waiting to go out.
  if (XPending(d) == 0) {
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || XPending(d) == 0) return false;
  }
  XNextEvent(d, &ev);
  return true;
}

// One drag from start to end. moved finds the target and sends enter, position and leave; handled
// takes the target's answers; run ends with a drop or a leave. The flags describe the present
// target alone and start over when it changes. Events that are not the drag's gather in `kept_`.
class DragSession {
 public:
  DragSession(Display* d, Window source, std::string list, const DragPicture* picture)
      : d_(d), source_(source), a_(intern_atoms(d)), list_(std::move(list)), picture_source_(picture) {}
  ~DragSession() {
    // The picture goes first, as its destructor still uses the display connection.
    picture_.reset();
    if (snapshot_) XDestroyImage(snapshot_);
    if (source_gc_) XFreeGC(d_, source_gc_);
  }
  DragSession(const DragSession&) = delete;
  DragSession& operator=(const DragSession&) = delete;

  std::expected<void, DragFailure> run(const std::function<void(int, int)>& on_release) {
    Window root = DefaultRootWindow(d_);
    // The target fetches the file list by asking the owner of this selection, so it must be ours
    // before the first message. The setting call reports no failure, so the owner is read back.
    XSetSelectionOwner(d_, a_.selection, source_, CurrentTime);
    if (XGetSelectionOwner(d_, a_.selection) != source_)
      return std::unexpected(DragFailure{DragFailure::Kind::Other, "Cannot own the drag-and-drop selection."});
    Cursor cursor = XCreateFontCursor(d_, XC_hand2);
    // With owner events off, pointer events come to `source_` wherever the pointer is, which keeps
    // motion and release coming outside our window.
    const int grabbed = XGrabPointer(d_, source_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                     GrabModeAsync, GrabModeAsync, None, cursor, CurrentTime);
    if (grabbed != GrabSuccess) {
      XFreeCursor(d_, cursor);
      XSetSelectionOwner(d_, a_.selection, None, CurrentTime);
      return std::unexpected(DragFailure{DragFailure::Kind::Other, "Cannot take the pointer for the drag."});
    }
    // Brings Escape here while another window lies under the pointer.
    XGrabKeyboard(d_, source_, False, GrabModeAsync, GrabModeAsync, CurrentTime);

    bool held = false;
    {
      Window r, c;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned int mask = 0;
      // The button may have gone up before the grab, and its release would then never arrive. In
      // that case the loop is skipped and the drop is tried where the pointer is now.
      if (XQueryPointer(d_, root, &r, &c, &rx, &ry, &wx, &wy, &mask)) {
        held = (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
        if (held && picture_source_) show_picture(rx, ry);
        moved(rx, ry);
      }
    }
    bool released = !held, cancelled = false;
    std::optional<XEvent> last_motion;
    while (!released && !cancelled) {
      XEvent ev;
      // The timeout bounds one poll, not the drag, which lasts as long as the button is held.
      if (!next_event(d_, ev, 200)) continue;
      switch (ev.type) {
        case MotionNotify:
          // The latest time stamp goes into the position and drop messages, where the target takes
          // it for its request of the data.
          time_ = ev.xmotion.time;
          last_motion = ev;
          moved(ev.xmotion.x_root, ev.xmotion.y_root);
          break;
        case ButtonRelease:
          time_ = ev.xbutton.time;
          // Settles the target at the release point itself, which may differ from the last motion.
          moved(ev.xbutton.x_root, ev.xbutton.y_root);
          released = true;
          // The toolkit must see where the pointer went and the button go up.
          if (last_motion) kept_.push_back(*last_motion);
          kept_.push_back(ev);
          break;
        case KeyPress:
          if (XLookupKeysym(&ev.xkey, 0) == XK_Escape) cancelled = true;
          break;
        // Swallowed like the key presses: the toolkit does not see keys or further buttons pressed
        // during a drag.
        case KeyRelease:
        case ButtonPress:
          break;
        default:
          if (!handled(ev)) kept_.push_back(ev);
      }
    }
    // The grabs and the picture go before the waits below, or a slow target would hold the user's
    // pointer and keyboard for seconds.
    XUngrabKeyboard(d_, CurrentTime);
    XUngrabPointer(d_, CurrentTime);
    XFreeCursor(d_, cursor);
    picture_.reset();
    XFlush(d_);

    if (target_.window != None) {
      // The answer to the last position may still be on its way, and `accepted_` is about an
      // earlier point until it comes. A held-back position is sent by handled and waited for
      // within the same second.
      if (released) wait_for([&] { return !waiting_status_; }, 1000);
      if (released && accepted_) {
        send_message(d_, target_, a_.drop, long(source_), 0, long(time_), 0, 0);
        // The target fetches the list only now, and handled answers that request from inside this
        // wait. A target that never reports the end costs ten seconds at most.
        wait_for([&] { return finished_; }, 10000);
      } else {
        send_message(d_, target_, a_.leave, long(source_), 0, 0, 0, 0);
      }
    }
    // XPutBackEvent puts an event at the head of the queue, so the last goes first: A, B, C are
    // pushed as C, B, A and come out as A, B, C.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) XPutBackEvent(d_, &*it);
    XFlush(d_);

    Window r, c;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // Read anew after the waits, and also after Escape, so the callback gets the pointer's present
    // position on the root window.
    if (!XQueryPointer(d_, root, &r, &c, &rx, &ry, &wx, &wy, &mask))
      return std::unexpected(DragFailure{DragFailure::Kind::Other, "Cannot read the pointer position."});
    on_release(rx, ry);
    return {};
  }

 private:
  // The window cannot draw while the drag runs, so what the picture
  // uncovers on it comes back from a copy taken before.
  void show_picture(int x, int y) {
    XWindowAttributes attrs{};
    // XGetImage fails on a window that is not viewable. The copy must be taken before the picture
    // is mapped, or the picture could be in it.
    if (XGetWindowAttributes(d_, source_, &attrs) && attrs.map_state == IsViewable) {
      snapshot_ = XGetImage(d_, source_, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
      if (snapshot_) source_gc_ = XCreateGC(d_, source_, 0, nullptr);
    }
    picture_.emplace(d_, a_, picture_source_, x, y);
  }
  Window picture_window() const { return picture_ ? picture_->window() : None; }

  void moved(int x, int y) {
    x_ = x;
    y_ = y;
    if (picture_) picture_->follow(x, y);
    DropWindow under = drop_window_at(d_, a_, x, y, picture_window());
    // Our own window: the release point decides what a drop there means.
    if (under.window == source_ || under.send_to == source_) under = {};
    // The old target gets its leave before the new one hears its enter. The flags are cleared
    // between them, so an acceptance by the old window cannot lead to a drop on the new one.
    if (!(under == target_)) {
      if (target_.window != None) send_message(d_, target_, a_.leave, long(source_), 0, 0, 0, 0);
      target_ = under;
      accepted_ = waiting_status_ = position_pending_ = finished_ = false;
      if (target_.window != None)
        send_message(d_, target_, a_.enter, long(source_), target_.version << 24, long(a_.uri_list),
                     long(a_.text_plain), None);
    }
    if (target_.window == None) return;
    // Motions that arrive meanwhile only update `x_` and `y_`; three of them before the status
    // lead to a single further position, with the latest point.
    if (waiting_status_) {
      position_pending_ = true;  // one position in flight at a time
      return;
    }
    send_position();
  }

  void send_position() {
    // Both root coordinates share one value, x in the high half: x 300 and y 200 give 0x012C00C8.
    // The only action asked for is a copy.
    send_message(d_, target_, a_.position, long(source_), 0, (long(x_) << 16) | (y_ & 0xFFFF), long(time_),
                 long(a_.copy));
    waiting_status_ = true;
    position_pending_ = false;
  }

  // Replies of the target and requests for the data.
  bool handled(const XEvent& ev) {
    // A status counts only from the present target; a late one from a window already left must not
    // change `accepted_`. True from this method means the event is used up, false that it goes
    // back to the toolkit.
    if (ev.type == ClientMessage && ev.xclient.message_type == a_.status &&
        Window(ev.xclient.data.l[0]) == target_.window) {
      waiting_status_ = false;
      accepted_ = (ev.xclient.data.l[1] & 1) != 0;
      // Sets `waiting_status_` again, so the wait after the release goes on until the newest point
      // is answered.
      if (position_pending_) send_position();
      return true;
    }
    if (ev.type == ClientMessage && ev.xclient.message_type == a_.finished &&
        Window(ev.xclient.data.l[0]) == target_.window) {
      finished_ = true;
      return true;
    }
    if (ev.type == SelectionRequest && ev.xselectionrequest.selection == a_.selection) {
      answer_selection_request(d_, a_, ev.xselectionrequest, list_);
      return true;
    }
    if (ev.type == Expose && picture_ && ev.xexpose.window == picture_->window()) {
      picture_->draw();
      return true;
    }
    if (ev.type == Expose && ev.xexpose.window == source_ && snapshot_ && source_gc_) {
      const XExposeEvent& e = ev.xexpose;
      // If the window has grown since the copy was taken, a rectangle reaching past the copy is
      // left to the toolkit's own redraw.
      if (e.x + e.width <= snapshot_->width && e.y + e.height <= snapshot_->height)
        XPutImage(d_, source_, source_gc_, snapshot_, e.x, e.y, e.x, e.y, e.width, e.height);
      return false;  // the window still redraws itself afterwards
    }
    // Other events of the picture window end here, since the toolkit does not know that window.
    return picture_ && ev.xany.window == picture_->window();
  }

  template <class Done>
  void wait_for(Done done, int limit_ms) {
    // The deadline is fixed once and the rest worked out anew each round, so a stream of unrelated
    // events cannot prolong the wait. Those events are kept for the toolkit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      XEvent ev;
      if (next_event(d_, ev, int(left.count())) && !handled(ev)) kept_.push_back(ev);
    }
  }

  Display* d_;
  Window source_;
  Atoms a_;
  std::string list_;
  const DragPicture* picture_source_;
  std::optional<PictureWindow> picture_;
  XImage* snapshot_ = nullptr;
  GC source_gc_ = nullptr;
  std::vector<XEvent> kept_;
  DropWindow target_;
  bool accepted_ = false, waiting_status_ = false, position_pending_ = false, finished_ = false;
  int x_ = 0, y_ = 0;
  Time time_ = CurrentTime;
};

}  // namespace

std::expected<void, DragFailure> drag_files_out(const NativeWindow& window, const std::vector<fs::path>& paths,
                                                const DragPicture* picture,
                                                const std::function<void(int, int)>& on_release) {
  auto* d = static_cast<Display*>(window.display);
  if (!d || window.window == 0)
    return std::unexpected(DragFailure{DragFailure::Kind::Other, "The window is not an X11 window."});
  std::vector<fs::path> absolute;
  for (const fs::path& p : paths) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    struct stat st{};
    // Checked before the drag begins: one path that does not resolve stops the whole drag. lstat
    // looks at the entry itself, so a link with a missing target can still be dragged.
    if (ec || ::lstat(a.c_str(), &st) != 0) return std::unexpected(DragFailure{DragFailure::Kind::UnresolvedPath, {}});
    // Removes "." and ".." by text alone: "/a/./b/../c" becomes "/a/c".
    absolute.push_back(a.lexically_normal());
  }
  // Declared before the session and so destroyed after it: the session's own clean-up still runs
  // with errors ignored.
  ErrorHandlerScope errors;
  DragSession session(d, static_cast<Window>(window.window), file_uri_list(absolute), picture);
  return session.run(on_release);
}

std::optional<std::array<float, 2>> screen_to_client_point(const NativeWindow& window, int x, int y,
                                                           float pixels_per_point) {
  auto* d = static_cast<Display*>(window.display);
  // A scale of 0 or less is refused because the result is divided by it.
  if (!d || window.window == 0 || pixels_per_point <= 0) return std::nullopt;
  ErrorHandlerScope errors;
  Window child = None;
  int cx = 0, cy = 0;
  if (!XTranslateCoordinates(d, DefaultRootWindow(d), static_cast<Window>(window.window), x, y, &cx, &cy, &child))
    return std::nullopt;
  // Waits until the server has dealt with the requests so far, so their errors arrive while they
  // are still ignored.
  XSync(d, False);
  // With the window at 100, 50 and two pixels per point, the root point 300, 150 is 200, 100 in
  // the window and 100, 50 in points. A point left of or above the window comes out negative.
  return std::array<float, 2>{float(cx) / pixels_per_point, float(cy) / pixels_per_point};
}

}  // namespace quillmoor

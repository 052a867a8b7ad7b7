// Starts a program that shows an animation on the X display of $DISPLAY and
// prints for how long each of its frames stayed on screen: the middle pixel
// of the program's window, read back from the X server whenever the window
// reports drawing (the Damage extension) and at least every 2 ms, changes
// colour when a new frame reaches the screen. Meant for an animation whose
// frames each fill the picture with one colour of their own. Ends the
// program afterwards.
//   --title TEXT   the window whose title contains TEXT (default "Quillmoor")
//   --frames N     the number of frame changes to time (default 40)
//   --skip N       frame changes left out first, while the program settles (default 3)
// Prints one line per shown frame ("shown MS"), then
// "frames N min MS median MS p90 MS max MS".
// usage: frame_times_probe [--title TEXT] [--frames N] [--skip N] <program> [args...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The window's title as UTF-8 (_NET_WM_NAME, else WM_NAME), empty when it has none.
std::string title_of(Display* d, Window w) {
  static const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  XTextProperty p{};
  if (!XGetTextProperty(d, w, &p, net_name) || !p.value) {
    if (!XGetWMName(d, w, &p) || !p.value) return {};
  }
  std::string text(reinterpret_cast<const char*>(p.value), p.nitems);
  XFree(p.value);
  return text;
}

// The largest viewable window whose title holds `name`.
Window find_named(Display* d, Window w, const char* name, int& best_area) {
  Window found = 0;
  if (const std::string title = title_of(d, w); !title.empty()) {
    const bool same = title.find(name) != std::string::npos;
    XWindowAttributes a{};
    if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width * a.height > best_area) {
      best_area = a.width * a.height;
      found = w;
    }
  }
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return found;
  for (unsigned i = 0; i < n; ++i)
    if (Window k = find_named(d, kids[i], name, best_area)) found = k;
  if (kids) XFree(kids);
  return found;
}

// The colour at the middle of the window, or ~0 when it cannot be read.
unsigned long middle_colour(Display* d, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.width < 4 || a.height < 4) return ~0ul;
  XImage* img = XGetImage(d, w, a.width / 2, a.height / 2 + a.height / 16, 1, 1, AllPlanes, ZPixmap);
  if (!img) return ~0ul;
  const unsigned long c = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return c;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

double at(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  const char* title = "Quillmoor";
  int frames = 40, skip = 3;
  int first = 1;
  for (; first + 1 < argc && argv[first][0] == '-' && argv[first][1] == '-'; first += 2) {
    if (std::strcmp(argv[first], "--title") == 0) title = argv[first + 1];
    else if (std::strcmp(argv[first], "--frames") == 0) frames = std::atoi(argv[first + 1]);
    else if (std::strcmp(argv[first], "--skip") == 0) skip = std::atoi(argv[first + 1]);
    else break;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: frame_times_probe [--title TEXT] [--frames N] [--skip N] <program> [args...]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "frame_times_probe: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  int damage_event = 0, damage_error = 0;
  const bool damage = XDamageQueryExtension(d, &damage_event, &damage_error);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[first], nullptr, nullptr, argv + first, environ) != 0) {
    std::perror("frame_times_probe: spawn");
    return 2;
  }
  auto ended = [&] {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
  };
  const auto deadline = Clock::now() + std::chrono::seconds(60 + frames * 2);
  Window win = 0;
  while (!win && Clock::now() < deadline && !ended()) {
    int area = 0;
    win = find_named(d, DefaultRootWindow(d), title, area);
    if (!win) usleep(2000);
  }
  if (!win) {
    std::fprintf(stderr, "frame_times_probe: no window titled \"%s\"\n", title);
    kill(pid, SIGKILL);
    return 1;
  }
  Damage watch = damage ? XDamageCreate(d, win, XDamageReportNonEmpty) : 0;
  XFlush(d);
  std::vector<double> shown;
  unsigned long colour = middle_colour(d, win);
  Clock::time_point since{};
  int changes = 0;
  while (static_cast<int>(shown.size()) < frames && Clock::now() < deadline) {
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    if (XPending(d) == 0) poll(&p, 1, 2);
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (watch && ev.type == damage_event + XDamageNotify) XDamageSubtract(d, watch, None, None);
    }
    const auto now = Clock::now();
    const unsigned long c = middle_colour(d, win);
    if (c == ~0ul || c == colour) continue;
    colour = c;
    ++changes;
    if (changes > skip) {
      const double ms = std::chrono::duration<double, std::milli>(now - since).count();
      shown.push_back(ms);
      std::printf("shown %.1f\n", ms);
      std::fflush(stdout);
    }
    since = now;
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(d);
  if (shown.empty()) {
    std::fprintf(stderr, "frame_times_probe: no frame change seen\n");
    return 1;
  }
  std::vector<double> sorted = shown;
  std::sort(sorted.begin(), sorted.end());
  std::printf("frames %zu min %.1f median %.1f p90 %.1f max %.1f\n", sorted.size(), sorted.front(), at(sorted, 0.5),
              at(sorted, 0.9), sorted.back());
  return 0;
}

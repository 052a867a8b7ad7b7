// Starts a program on the X display of $DISPLAY and prints how long it took
// until its main window ("Quillmoor") was mapped and until its first frame
// was on screen: the top and bottom strips of the window both hold drawn
// content (more than a few colours), which an immediate-mode frame only
// shows once the whole window is drawn. Ends the program afterwards.
//   --title TEXT  the window whose title contains TEXT instead
//   --picture     drawn means: the middle row or column strip holds a photo
//                 (many colours)
//   --rss         also prints the program's peak resident memory (KiB) when
//                 drawn and one second later
// usage: first_frame_probe [--title TEXT] [--picture] [--rss] <program> [args...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool exact_title = true;

// Every window whose title matches: a program may name more than one (a
// hidden helper, the main window beside the viewer), and the one that shows
// the picture is not always the first found.
// The title as the program set it: _NET_WM_NAME (UTF-8) first; WM_NAME
// reads back only when the title is plain Latin-1 ("photo.jpg — Quillmoor"
// is not, and XFetchName then gives nothing).
std::string window_title(Display* d, Window w) {
  static const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  static const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    if (type == utf8 && format == 8) out.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (!out.empty()) return out;
  char* title = nullptr;
  if (XFetchName(d, w, &title) && title) {
    out = title;
    XFree(title);
  }
  return out;
}

void find_named(Display* d, Window w, const char* name, std::vector<Window>& found) {
  const std::string title = window_title(d, w);
  if (!title.empty() && (exact_title ? title == name : title.find(name) != std::string::npos)) found.push_back(w);
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return;
  for (unsigned i = 0; i < n; ++i) find_named(d, kids[i], name, found);
  if (kids) XFree(kids);
}

// Distinct colours in a strip of the window; 0 when it cannot be read.
size_t colours_in(Display* d, Window w, int x, int y, int width, int height) {
  XImage* img = XGetImage(d, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!img) return 0;
  std::set<unsigned long> seen;
  for (int yy = 0; yy < height; yy += 2)
    for (int xx = 0; xx < width; xx += 2) {
      seen.insert(XGetPixel(img, xx, yy));
      if (seen.size() > 64) break;
    }
  XDestroyImage(img);
  return seen.size();
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

long peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* title = "Quillmoor";
  bool picture = false, rss = false;
  int first = 1;
  for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; ++first) {
    if (std::strcmp(argv[first], "--title") == 0 && first + 1 < argc) {
      title = argv[++first];
      exact_title = false;
    } else if (std::strcmp(argv[first], "--picture") == 0) {
      picture = true;
    } else if (std::strcmp(argv[first], "--rss") == 0) {
      rss = true;
    } else {
      break;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: first_frame_probe [--title TEXT] [--picture] [--rss] <program> [args...]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "first_frame_probe: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[first], nullptr, nullptr, argv + first, environ) != 0) {
    std::perror("first_frame_probe: spawn");
    return 2;
  }
  const auto deadline = t0 + std::chrono::seconds(30);
  double mapped = -1, drawn = -1;
  std::vector<Window> wins;
  while (Clock::now() < deadline) {
    // Looked up again on every pass: windows come and go while it starts.
    wins.clear();
    find_named(d, DefaultRootWindow(d), title, wins);
    for (Window win : wins) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, win, &a) || a.map_state != IsViewable) continue;
      if (mapped < 0) mapped = std::chrono::duration<double>(Clock::now() - t0).count();
      const int strip = 24;
      // A photo shown reduced is smooth across (its noise is filtered
      // away) but seldom both across and down: the middle row strip or the
      // middle column strip.
      const bool done =
          picture ? a.height > 2 * strip && a.width > 2 * strip &&
                        (colours_in(d, win, 0, a.height / 2 - strip / 2, a.width, strip) > 64 ||
                         colours_in(d, win, a.width / 2 - strip / 2, 0, strip, a.height) > 64)
                  : a.height > 2 * strip && colours_in(d, win, 0, 4, a.width, strip) > 4 &&
                        colours_in(d, win, 0, a.height - strip - 4, a.width, strip) > 4;
      if (done) {
        drawn = std::chrono::duration<double>(Clock::now() - t0).count();
        break;
      }
    }
    if (drawn >= 0) break;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "first_frame_probe: the program ended first\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  long rss_drawn = -1, rss_later = -1;
  if (drawn >= 0 && rss) {
    rss_drawn = peak_kib(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    rss_later = peak_kib(pid);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(d);
  if (drawn < 0) {
    std::fprintf(stderr, "first_frame_probe: no drawn frame within 30 s\n");
    return 1;
  }
  std::printf("mapped %.4f drawn %.4f", mapped, drawn);
  if (rss) std::printf(" peak_kib %ld peak_kib_later %ld", rss_drawn, rss_later);
  std::printf("\n");
  return 0;
}

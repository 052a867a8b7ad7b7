// gtest before the X11 headers: their macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "x11_session.h"

#include "config/config.h"
#include "tied_child.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

// Drives a real program on an X display from tests: starts it as a child process, finds its
// window, reads its pixels, sends it keys or a close request, and waits for results. Spawned owns
// the child, and the start helpers leave it in the caller's optional, so the program lives as long
// as that object. Windows are matched by process id first and title second. X calls may fail at
// any moment because the other process owns the windows, so the helpers report failure as an empty
// optional or 0, and callers poll through wait_until.
extern char** environ;

namespace qme2e {

using namespace std::chrono_literals;

// Entries in env_s win over inherited ones: a variable from environ is copied only if no entry of
// that name is present yet.
Spawned::Spawned(std::vector<std::string> argv_s, const fs::path& err, std::vector<std::string> env_s) {
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Mesa and the X libraries keep allocations until exit: not our leaks.
  env_s.push_back("ASAN_OPTIONS=detect_leaks=0");
  // The name keeps its '=', so "LANG=" does not match "LANGUAGE=".
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=') + 1); };
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (std::none_of(env_s.begin(), env_s.end(), [&](const std::string& x) { return name_of(x) == name_of(entry); }))
      env_s.emplace_back(entry);
  }
  std::vector<char*> envp;
  // Pointers are taken only once env_s is complete, since growing the vector could move the
  // strings and leave them dangling.
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Tied to the test process: a test that dies takes the program with it.
  std::vector<std::pair<int, int>> dups;
  if (err_fd >= 0) dups.push_back({2, err_fd});
  const pid_t pid = qmtest::start_tied_child(argv_s, envp.data(), dups);
  if (err_fd >= 0) ::close(err_fd);
  EXPECT_GT(pid, 0) << argv_s[0] << " did not start";
  // EXPECT_GT does not stop the constructor, so a failed start is stored as -1. The destructor's
  // pid_ > 0 test matters then, because kill(-1) would signal every process it may reach.
  pid_ = pid > 0 ? pid : -1;
}

Spawned::~Spawned() {
  // A set status_ means the child was already reaped and its pid may belong to another process.
  // Otherwise the waitpid after SIGKILL keeps a zombie from staying behind.
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Returns the raw wait status, to be decoded with WIFEXITED and the like, or nothing on timeout,
// which leaves the child running. The status is kept, because a child can be reaped only once.
std::optional<int> Spawned::wait(std::chrono::milliseconds timeout) {
  for (auto end = std::chrono::steady_clock::now() + timeout; !status_ && std::chrono::steady_clock::now() < end;) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
    else std::this_thread::sleep_for(20ms);
  }
  return status_;
}

// Gives -1 when the command outlasts kStepLimit or dies from a signal. On a timeout, the
// destructor of s kills it.
int run(std::vector<std::string> argv, const fs::path& err) {
  Spawned s(std::move(argv), err);
  auto st = s.wait(qme2e::kStepLimit);
  return st && WIFEXITED(*st) ? WEXITSTATUS(*st) : -1;
}

// Looks only at direct children of the root, so a window that a window manager has put inside a
// frame is not found.
std::optional<Window> find_window(::Display* d, pid_t pid) {
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  Window root_ret, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < n && !found; ++i) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Xlib hands back format 32 items as longs, even where a long has 64 bits, hence the read
    // through unsigned long.
    if (XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success && data && count == 1 &&
        static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
      char* name = nullptr;
      // One process can own several top-level windows, so the title must match exactly as well.
      if (XFetchName(d, children[i], &name) && name && std::string(name) == "Quillmoor") found = children[i];
      if (name) XFree(name);
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

std::optional<Window> find_window_titled(::Display* d, pid_t pid, const std::string& title) {
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  Atom name_atom = XInternAtom(d, "_NET_WM_NAME", True);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", True);
  if (pid_atom == None || name_atom == None) return std::nullopt;
  Window root_ret, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < n && !found; ++i) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const bool ours = XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                         &after, &data) == Success &&
                      data && count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    // Cleared after each free, so a failing call that leaves data untouched cannot cause a second
    // free.
    data = nullptr;
    if (!ours) continue;
    // SDL may leave only WM_NAME, holding the UTF-8 bytes
    for (Atom property : {name_atom, Atom(XA_WM_NAME)}) {
      if (found) break;
      // The length counts 32-bit units, so at most 4096 bytes are read and a longer title never
      // matches.
      if (XGetWindowProperty(d, children[i], property, 0, 1024, False, property == name_atom ? utf8 : AnyPropertyType,
                             &type, &format, &count, &after, &data) == Success &&
          data && std::string(reinterpret_cast<char*>(data), count) == title)
        found = children[i];
      if (data) XFree(data);
      data = nullptr;
    }
  }
  if (children) XFree(children);
  return found;
}

// The rectangle must lie inside the window, or the server refuses the image and the result is 0.
uint64_t region_fingerprint(::Display* d, Window win, int x, int y, int w, int h) {
  XImage* image = XGetImage(d, win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return 0;
  uint64_t hash = 1469598103934665603ull;
  for (int row = 0; row < image->height; ++row) {
    const auto* p = reinterpret_cast<const unsigned char*>(image->data) + static_cast<ptrdiff_t>(row) * image->bytes_per_line;
    // Hashes only the bytes that hold pixels, not the padding at the row's end: 5 pixels of 24
    // bits use 15 bytes of a 16-byte line.
    for (int i = 0; i < image->width * image->bits_per_pixel / 8; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  }
  XDestroyImage(image);
  return hash;
}

size_t region_colours(::Display* d, Window win, int x, int y, int w, int h) {
  XImage* image = XGetImage(d, win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return 0;
  std::vector<unsigned long> seen;
  for (int row = 0; row < image->height; ++row)
    for (int col = 0; col < image->width; ++col) seen.push_back(XGetPixel(image, col, row));
  XDestroyImage(image);
  // std::unique drops only adjacent repeats, so sorting comes first: 5, 3, 5 becomes 3, 5, 5 and
  // counts as 2 colours.
  std::sort(seen.begin(), seen.end());
  return static_cast<size_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
}

long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The program name in parentheses may itself contain spaces or ')', so the split starts after
  // the last ')'. Skipping ") " lands on field 3, the state, where the loop below begins counting.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // Fields 14 and 15 are user and system time in clock ticks, not milliseconds.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Checks once more after the deadline, so a zero limit still tests the condition, and a change
// during the last sleep counts.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

PrivateDisplay::PrivateDisplay() {
  EXPECT_FALSE(xvfb_.name().empty()) << "Xvfb did not start";
  if (xvfb_.name().empty()) return;
  // A null name makes Xlib use DISPLAY, which must already point to the xvfb_ server here.
  display_ = XOpenDisplay(nullptr);
  EXPECT_NE(display_, nullptr);
  // Xlib's default handler ends the process on an error such as BadWindow, which a window closing
  // between two calls can raise. This one applies to the whole process and lets the failing call
  // return instead.
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
}

PrivateDisplay::~PrivateDisplay() {
  // The destructor body runs before members are destroyed, so the connection closes while xvfb_
  // still exists.
  if (display_) XCloseDisplay(display_);
}

// Reads the size afresh each time, so a resize normally changes the result too. 0 means the window
// is gone or could not be read.
uint64_t window_fingerprint(::Display* d, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return 0;
  XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                            ZPixmap);
  if (!image) return 0;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the pixels
  for (int y = 0; y < image->height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(image->data) + static_cast<ptrdiff_t>(y) * image->bytes_per_line;
    for (int x = 0; x < image->width * image->bits_per_pixel / 8; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
  }
  XDestroyImage(image);
  return hash;
}

// Any differing value counts, including the 0 of a window that has disappeared.
bool wait_for_change(::Display* d, Window w, uint64_t before, std::chrono::seconds limit) {
  return wait_until([&] { return window_fingerprint(d, w) != before; }, limit);
}

// Asks the program to close, as a window manager would, so it can still prompt or refuse. With
// NoEventMask the event goes to the client that created the window, and the flush sends it without
// waiting for another X call.
void send_close(::Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

namespace {

std::optional<Window> start_program_with(::Display* d, std::vector<std::string> argv, const fs::path& err,
                                         std::optional<Spawned>& process) {
  quillmoor::AppConfig config = quillmoor::default_config();
  config.hide_about_on_startup = true;
  config.lang = quillmoor::Lang::En;
  // Saved before the launch so that the new process can find these settings as it starts.
  if (!quillmoor::save_config(config)) return std::nullopt;
  argv.insert(argv.begin(), QM_EXE_PATH);
  // Replaces any Spawned already held, which kills that earlier program if it has not been reaped.
  // The new one stays in process even if its window never shows up.
  process.emplace(std::move(argv), err);
  std::optional<Window> main;
  if (!wait_until([&] { return (main = find_window(d, process->pid())).has_value(); }, std::chrono::seconds(60)))
    return std::nullopt;
  return main;
}

}  // namespace

std::optional<Window> start_program_on(::Display* d, const fs::path& file, const fs::path& err,
                                       std::optional<Spawned>& process) {
  return start_program_with(d, {file.string()}, err, process);
}

std::optional<Window> start_program_viewing(::Display* d, const fs::path& file, const fs::path& err,
                                            std::optional<Spawned>& process) {
  return start_program_with(d, {"--view", file.string()}, err, process);
}

// Focus comes first because xdotool key without a window types into whichever one has it. Only the
// second command decides the result. keys is passed as one argument, so it names a single key or
// chord such as ctrl+s.
bool keys_to_window(Window w, const char* keys) {
  run({"xdotool", "windowfocus", std::to_string(w)}, "/dev/null");
  return run({"xdotool", "key", "--delay", "60", keys}, "/dev/null") == 0;
}

}  // namespace qme2e

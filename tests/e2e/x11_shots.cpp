// gtest before the X11 headers: their macros (None, Bool) break it.
#include <gtest/gtest.h>

#include "x11_shots.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/syscall.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "temp_dir.h"
#include "x11_session.h"

namespace qme2e {

using namespace std::chrono_literals;

Shot capture(::Display* d, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return {};
  XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                          ZPixmap);
  if (!img) return {};
  Shot s;
  s.width = a.width;
  s.height = a.height;
  s.pixels.resize(static_cast<size_t>(a.width) * a.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) s.pixels[static_cast<size_t>(y) * a.width + x] = XGetPixel(img, x, y) & 0xFFFFFF;
  XDestroyImage(img);
  return s;
}

std::optional<Shot> wait_for_still(::Display* d, Window w, std::chrono::seconds limit, std::chrono::milliseconds still) {
  Shot last = capture(d, w);
  auto since = std::chrono::steady_clock::now();
  for (auto end = since + limit; std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
    Shot now = capture(d, w);
    if (now.empty() || now != last) {
      last = std::move(now);
      since = std::chrono::steady_clock::now();
      continue;
    }
    if (std::chrono::steady_clock::now() - since >= still) return now;
  }
  return std::nullopt;
}

FrameWatch::FrameWatch(::Display* d, Window w, pid_t program) : d_(d), program_(program) {
  int error_base = 0;
  if (!XDamageQueryExtension(d_, &event_base_, &error_base)) return;
  damage_ = XDamageCreate(d_, w, XDamageReportNonEmpty);
  XSync(d_, False);
}

FrameWatch::~FrameWatch() {
  if (damage_) XDamageDestroy(d_, damage_);
  XSync(d_, False);
}

bool FrameWatch::take(std::chrono::steady_clock::time_point until) {
  bool any = false;
  while (true) {
    while (XPending(d_)) {
      XEvent ev;
      XNextEvent(d_, &ev);
      if (ev.type == event_base_ + XDamageNotify) {
        // Emptying the region re-arms the report for the next frame.
        XDamageSubtract(d_, damage_, 0, 0);
        any = true;
      }
    }
    if (any) XSync(d_, False);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (any && !XPending(d_))) return any;
    pollfd pfd{ConnectionNumber(d_), POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(std::min<long>(left.count(), 50)));
  }
}

void FrameWatch::forget() { take(std::chrono::steady_clock::now()); }

bool FrameWatch::drawn_since() {
  XSync(d_, False);  // what the server has reported so far is here
  return take(std::chrono::steady_clock::now());
}

bool FrameWatch::drawn_then_quiet(std::chrono::milliseconds quiet, std::chrono::seconds limit) {
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + limit;
  bool drawn = false;
  int frames = 0;
  auto last_frame = start;
  auto note = [&](bool got) {
    if (!got) return got;
    ++frames;
    last_frame = std::chrono::steady_clock::now();
    return got;
  };
  auto seconds_since = [&](std::chrono::steady_clock::time_point t) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count() / 1000.0);
  };
  // Says which of the two it was when the limit passes.
  struct Why {
    std::string& out;
    const bool& drawn;
    const int& frames;
    std::function<std::string()> tail;
    ~Why() { out = (!drawn ? std::string("no frame came") : std::to_string(frames) + " frames came") + tail(); }
  } why{last_failure_, drawn, frames, [&] {
          return (drawn ? ", the last at " + seconds_since(last_frame) + " s" : std::string()) +
                 "; the program's main thread was last in: " + program_syscall(program_);
        }};
  while (std::chrono::steady_clock::now() < end) {
    if (!drawn) {
      drawn = note(take(std::min(end, std::chrono::steady_clock::now() + 100ms)));
      if (drawn && quiet.count() == 0) return true;
      continue;
    }
    if (program_ != 0 && program_waits_for_input(program_).has_value()) {
      // A gap between frames says nothing on a busy machine: a frame may take
      // longer than any quiet period. The program itself says when it is done.
      if (note(take(std::chrono::steady_clock::now() + 30ms))) continue;
      if (!program_waits_for_input(program_).value_or(false)) continue;
      XSync(d_, False);  // a frame sent just before the wait reports first
      if (!note(take(std::chrono::steady_clock::now() + 30ms)) && program_waits_for_input(program_).value_or(false))
        return true;
      continue;
    }
    // Quiet: a whole period without a new frame.
    const auto quiet_end = std::chrono::steady_clock::now() + quiet;
    bool more = false;
    while (std::chrono::steady_clock::now() < quiet_end && !more) more = note(take(quiet_end));
    if (!more) return true;
  }
  return false;
}

bool FrameWatch::stays(const std::function<uint64_t()>& look, int frames, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  uint64_t last = look();
  int same = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (take(std::chrono::steady_clock::now() + 30ms)) {
      const uint64_t now = look();
      same = now == last ? same + 1 : 0;
      last = now;
      if (same >= frames) return true;
      continue;
    }
    // No frame: done when the program waits for input with nothing due.
    if (program_waits_for_input(program_).value_or(false)) {
      XSync(d_, False);
      if (!take(std::chrono::steady_clock::now() + 30ms) && program_waits_for_input(program_).value_or(false)) {
        const uint64_t now = look();
        if (now == last) return true;
        last = now;
        same = 0;
      }
    }
  }
  return false;
}

std::string program_syscall(pid_t program) {
  if (program == 0) return "(not known)";
  std::ifstream in("/proc/" + std::to_string(program) + "/task/" + std::to_string(program) + "/syscall");
  std::string line;
  if (!std::getline(in, line)) return "(cannot be read)";
  return line.substr(0, line.find(' ', line.find(' ', line.find(' ', line.find(' ') + 1) + 1) + 1));
}

std::optional<bool> program_waits_for_input(pid_t program) {
  // "<number> <arg1> <arg2> <arg3> …" of the system call the thread is in;
  // the main thread's id is the process id.
  std::ifstream in("/proc/" + std::to_string(program) + "/task/" + std::to_string(program) + "/syscall");
  std::string number, fds, count, timeout;
  if (!(in >> number)) return std::nullopt;  // not ours to read, or gone
  // "running" while it computes a frame
  if (number != std::to_string(SYS_poll) || !(in >> fds >> count >> timeout)) return false;
  const long long ms = static_cast<int>(std::stoull(timeout, nullptr, 16) & 0xffffffffu);
  return ms < 0 || ms >= 1000;
}

namespace {
Box whole_or(const Shot& s, Box within) {
  if (within.empty()) return {0, 0, s.width - 1, s.height - 1};
  return {std::max(0, within.x0), std::max(0, within.y0), std::min(s.width - 1, within.x1),
          std::min(s.height - 1, within.y1)};
}
}  // namespace

Box filled_box(const Shot& s, uint32_t rgb, int min_count, int min_rows, Box within) {
  const Box r = whole_or(s, within);
  Box best, current;
  auto close_block = [&] {
    if (!current.empty() && current.y1 - current.y0 > best.y1 - best.y0) best = current;
    current = Box{};
  };
  for (int y = r.y0; y <= r.y1; ++y) {
    int count = 0, row_x0 = -1, row_x1 = -1;
    for (int x = r.x0; x <= r.x1; ++x)
      if (s.at(x, y) == rgb) {
        ++count;
        if (row_x0 < 0) row_x0 = x;
        row_x1 = x;
      }
    if (count < min_count) {
      close_block();
      continue;
    }
    if (current.empty()) current = Box{row_x0, y, row_x1, y};
    current.x0 = std::min(current.x0, row_x0);
    current.x1 = std::max(current.x1, row_x1);
    current.y1 = y;
  }
  close_block();
  return best.y1 - best.y0 + 1 >= min_rows ? best : Box{};
}

Box centred_dialog_area(const Shot& s) { return {s.width / 2 - 340, 0, s.width / 2 + 340, s.height - 1}; }

std::vector<std::pair<int, int>> bright_bands(const Shot& s, uint32_t level, Box within) {
  auto bright = [level](uint32_t p) { return (p >> 16 & 0xFF) >= level && (p >> 8 & 0xFF) >= level && (p & 0xFF) >= level; };
  const Box r = whole_or(s, within);
  std::vector<std::pair<int, int>> bands;
  bool in_band = false;
  for (int y = r.y0; y <= r.y1; ++y) {
    bool inked = false;
    for (int x = r.x0; x <= r.x1 && !inked; ++x) inked = bright(s.at(x, y));
    if (inked && !in_band) bands.push_back({y, y});
    if (inked) bands.back().second = y;
    in_band = inked;
  }
  return bands;
}

void save_ppm(const Shot& s, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << s.width << " " << s.height << "\n255\n";
  for (uint32_t p : s.pixels) {
    const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
    out.write(rgb, 3);
  }
}

bool Input::xdo(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return run(std::move(args), log_) == 0;
}

bool Input::key(const std::string& keys) {
  // No window manager: --sync would wait for a focus change that never comes.
  xdo({"windowfocus", wid_});
  return xdo({"key", "--clearmodifiers", keys});
}

bool Input::key_down(const std::string& key) { return xdo({"keydown", key}); }
bool Input::key_up(const std::string& key) { return xdo({"keyup", key}); }

namespace {

std::vector<uint32_t> code_points(const std::string& text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace

// xdotool types a character the keyboard map lacks by binding it to a spare
// key for the one stroke and unbinding it at once: a program that reads the
// stroke after the unbinding (a busy machine) gets no character. Characters
// bound here for the life of the server are found in the map and typed as
// ordinary keys.
void Input::bind_characters(const std::string& text) {
  int min_code = 0, max_code = 0, per_code = 0;
  XDisplayKeycodes(d_, &min_code, &max_code);
  for (uint32_t cp : code_points(text)) {
    if (cp < 0x80) continue;
    const KeySym sym = cp < 0x100 ? static_cast<KeySym>(cp) : static_cast<KeySym>(0x1000000 + cp);
    if (XKeysymToKeycode(d_, sym) != 0) continue;
    KeySym* map = XGetKeyboardMapping(d_, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
    if (!map) return;
    int spare = 0;
    for (int code = max_code; code >= min_code && !spare; --code) {
      bool empty = true;
      for (int k = 0; k < per_code; ++k) empty = empty && map[(code - min_code) * per_code + k] == NoSymbol;
      if (empty) spare = code;
    }
    XFree(map);
    if (!spare) return;
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(d_, spare, 2, both, 1);
    XSync(d_, False);
  }
}

bool Input::type(const std::string& text) {
  bind_characters(text);
  xdo({"windowfocus", wid_});
  return xdo({"type", "--delay", "30", text});
}

bool Input::move(int x, int y) {
  // Screen coordinates: XTEST moves the pointer as a device does (a warp
  // into the window is not seen as motion while a button is held).
  int sx = 0, sy = 0;
  Window child;
  if (!XTranslateCoordinates(d_, w_, DefaultRootWindow(d_), x, y, &sx, &sy, &child)) return false;
  return xdo({"mousemove", std::to_string(sx), std::to_string(sy)});
}

bool Input::click(int x, int y, int button) { return move(x, y) && xdo({"click", std::to_string(button)}); }
bool Input::press(int button) { return xdo({"mousedown", std::to_string(button)}); }
bool Input::release(int button) { return xdo({"mouseup", std::to_string(button)}); }

std::string Input::log_text() const { return qmtest::read_file(log_); }

}  // namespace qme2e

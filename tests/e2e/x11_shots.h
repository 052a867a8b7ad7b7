// Looking at the real window and acting on it like a user: its picture read
// back from the X server, waits on the frames it draws, pixel searches that
// find a widget by its colour, and keys and pointer moves sent through XTEST
// (with xdotool) to the window that has the focus.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qme2e {

struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool empty() const { return pixels.empty(); }
  bool operator==(const Shot&) const = default;
};

struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
  bool empty() const { return x1 < x0 || y1 < y0; }
  int cx() const { return (x0 + x1) / 2; }
  int cy() const { return (y0 + y1) / 2; }
};

// The window's picture (empty when it cannot be read).
Shot capture(::Display* d, Window w);

// Polls until the pictures taken every 100 ms agree for `still` (for a
// window that redraws on a timer while showing the same thing), or nothing
// after `limit`.
std::optional<Shot> wait_for_still(::Display* d, Window w, std::chrono::seconds limit,
                                   std::chrono::milliseconds still = std::chrono::milliseconds(100));

// Watches what the program draws into its window (the Damage extension):
// every frame it presents reports there. Given the program's process, the
// window has settled when the program waits for input with nothing due;
// without it, when no frame came for a while.
class FrameWatch {
 public:
  FrameWatch(::Display* d, Window w, pid_t program = 0);
  ~FrameWatch();
  bool ready() const { return damage_ != 0; }
  // Forgets the frames reported so far.
  void forget();
  // Whether a frame was reported since the last forget() (or wait), without waiting.
  bool drawn_since();
  // Waits for a frame drawn after the last forget() (or wait), then for the
  // program to have handled what it was sent and drawn the outcome: it waits
  // for input with no frame due (a busy machine only makes that slower), or,
  // for a program not known, `quiet` passes without a frame. With `quiet` 0,
  // the first frame is enough. False after `limit`.
  bool drawn_then_quiet(std::chrono::milliseconds quiet, std::chrono::seconds limit);
  // Why the last drawn_then_quiet() returned false: no frame at all, or
  // frames that never ended in a wait for input.
  const std::string& last_failure() const { return last_failure_; }
  // Waits until what `look` reads of the window is the same over `frames`
  // frames in a row, or the program waits for input with nothing due (a
  // window that redraws on a timer, such as a blinking cursor, never
  // waits). Counted in frames, not time: a busy machine only draws slower.
  bool stays(const std::function<uint64_t()>& look, int frames, std::chrono::seconds limit);

 private:
  // Takes the reports until `until`; true when at least one came.
  bool take(std::chrono::steady_clock::time_point until);
  ::Display* d_;
  pid_t program_ = 0;
  unsigned long damage_ = 0;
  int event_base_ = 0;
  std::string last_failure_;
};

// Bounding box of the tallest block of rows that each hold at least
// `min_count` pixels of this colour, when it is `min_rows` high or more: a
// filled rectangle such as a row or a button, text drawn on it or not.
Box filled_box(const Shot& s, uint32_t rgb, int min_count, int min_rows, Box within = {});
// Where the buttons of a dialog centred in the window are looked for: clear of
// the sidebar, whose drives (as many as the machine has mounted) draw usage
// bars in the accent colour; one at a button's height joins its rows and
// moves the box's middle off the button.
Box centred_dialog_area(const Shot& s);
// The runs of consecutive rows (top, bottom) that hold a pixel whose three
// channels are all at least `level` inside `within`: the lines of light text
// (antialiased, so never exactly the text colour) on a dark fill.
std::vector<std::pair<int, int>> bright_bands(const Shot& s, uint32_t level, Box within);

// The system call the main thread of `program` is in (number and first
// arguments), or why it cannot be read.
std::string program_syscall(pid_t program);
// Whether the main thread of `program` waits for input with nothing due
// soon (poll with no time-out, or one of a second or more); nothing when
// that cannot be read.
std::optional<bool> program_waits_for_input(pid_t program);

// Saves the picture as a binary PPM, to look at when a test fails.
void save_ppm(const Shot& s, const std::filesystem::path& path);

// Keys and pointer through xdotool; each call returns once the X server has
// the input. Pointer coordinates are the window's.
class Input {
 public:
  Input(::Display* d, Window w, std::filesystem::path log)
      : d_(d), w_(w), wid_(std::to_string(w)), log_(std::move(log)) {}
  bool key(const std::string& keys);
  // One key held or let go, for a test that lets the program draw between
  // the two: the interface library reads keys as held or not once a frame,
  // so a press and release inside one frame can go unseen.
  bool key_down(const std::string& key);
  bool key_up(const std::string& key);
  bool type(const std::string& text);
  bool move(int x, int y);
  bool click(int x, int y, int button = 1);
  bool press(int button = 1);
  bool release(int button = 1);
  std::string log_text() const;

 private:
  bool xdo(std::vector<std::string> args);
  void bind_characters(const std::string& text);
  ::Display* d_;
  Window w_;
  std::string wid_;
  std::filesystem::path log_;
};

}  // namespace qme2e

// The real program under a private X server: spawning, finding its window,
// waiting, sending keys and taking screenshots.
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

#include "global_state.h"
#include "private_xvfb.h"

namespace qme2e {

// How long one step of a window test may wait for what the program does: a
// busy machine makes a step slower, it must not make it fail.
inline constexpr std::chrono::seconds kStepLimit{120};

namespace fs = std::filesystem;

// pid of a spawned process; killed if the test ends before it does.
// `env` entries ("NAME=value") replace or add to the inherited environment.
class Spawned {
 public:
  Spawned(std::vector<std::string> argv_s, const fs::path& err, std::vector<std::string> env = {});
  ~Spawned();
  pid_t pid() const { return pid_; }
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Exit code of a program run to its end (-1 on a signal or after 30 s).
int run(std::vector<std::string> argv, const fs::path& err);
// Top-level window "Quillmoor" of `pid`.
std::optional<Window> find_window(::Display* d, pid_t pid);
// A top-level window of `pid` whose UTF-8 title is exactly `title`.
std::optional<Window> find_window_titled(::Display* d, pid_t pid, const std::string& title);
// A digest of the window's pixels inside (x, y, w, h) (0 when it cannot be read).
uint64_t region_fingerprint(::Display* d, Window win, int x, int y, int w, int h);
// How many different pixel values the window shows inside (x, y, w, h).
size_t region_colours(::Display* d, Window win, int x, int y, int w, int h);
// utime + stime of a process, in clock ticks.
long cpu_ticks(pid_t pid);
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit);

// An Xvfb of our own and a connection to it.
class PrivateDisplay {
 public:
  PrivateDisplay();
  ~PrivateDisplay();
  ::Display* display() const { return display_; }

 private:
  qmtest::PrivateXvfb xvfb_;
  ::Display* display_ = nullptr;
};

// A digest of what the window shows now (0 when it cannot be read).
uint64_t window_fingerprint(::Display* d, Window w);
// Waits until the window shows something else than `before`.
bool wait_for_change(::Display* d, Window w, uint64_t before, std::chrono::seconds limit);

// Saves the default settings in English without the About dialog (in the
// current home), starts the program on `file` into `process` and waits for
// its main window; none after a minute (the program's errors in `err`).
std::optional<Window> start_program_on(::Display* d, const fs::path& file, const fs::path& err,
                                       std::optional<Spawned>& process);
// The same with `--view file`: the file opens in a viewer window.
std::optional<Window> start_program_viewing(::Display* d, const fs::path& file, const fs::path& err,
                                            std::optional<Spawned>& process);
// Gives `w` the keyboard and types `keys` (xdotool key names).
bool keys_to_window(Window w, const char* keys);

// Asks the window to close as a window manager would.
void send_close(::Display* d, Window w);

}  // namespace qme2e

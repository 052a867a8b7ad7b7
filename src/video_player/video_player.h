// One video viewer's state: the playlist, the library handle, the child window
// the library draws into, and what was last read from the library.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/repaint_request.h"
#include "video_player/child_window.h"
#include "video_player/libmpv.h"
#include "video_player/mpv_setup.h"
#include "viewers/viewer_content.h"

namespace quillmoor {

struct MpvTrack {
  std::string title;
  std::string lang;
  std::string codec;
  int64_t id = 0;
  bool selected = false;
  bool external = false;
};

enum class ChildWindowState { Hidden = 0, Shown = 1, NoWindow = 2 };

inline constexpr std::array<double, 8> SPEED_STEPS = {0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3};

// Where the library is looked for, and the options tests add.
struct VideoLibrarySource {
  std::optional<std::filesystem::path> library;  // none: the default search
  MpvOptionList extra_options;
  // The default search: this file beside the program, else the system's.
  std::string library_name = "libmpv.so.2";
};

class VideoPlayer : public ViewerContent {
 public:
  static std::unique_ptr<VideoPlayer> open(const std::filesystem::path& path, RepaintRequester repaint,
                                           bool with_siblings);
  ~VideoPlayer() override;
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  ViewerKind kind() const override { return ViewerKind::Video; }
  std::filesystem::path current_file() const override { return playlist[index]; }
  void window_states_changed(bool fs, bool on_top) override {
    fullscreen = fs;
    always_on_top = on_top;
  }

  // Run once, when the viewer's native window is known.
  void setup(uint64_t parent_window, const VideoLibrarySource& source = {});
  // Drains the library's events and reads its properties (once per frame).
  void poll();
  void load_current();
  void store_resume_position();
  void next();
  void previous();
  void seek_relative(double seconds);
  void seek_absolute(double seconds);
  void set_volume(double value);
  void set_speed(double value);
  void toggle_pause();
  void toggle_mute();
  void choose_audio(int64_t id);
  void choose_subtitle(std::optional<int64_t> id);
  void command(const std::vector<std::string>& args);
  // Places the child window over the area (points) or hides it.
  void place_child(float x0, float y0, float x1, float y1, float pixels_per_point, bool may_show);

  bool has_library() const { return mpv.has_value(); }
  std::chrono::steady_clock::time_point now() const { return clock ? clock() : std::chrono::steady_clock::now(); }

  std::vector<std::filesystem::path> playlist;
  size_t index = 0;
  std::optional<LibMpv> mpv;
  bool mpv_attempted = false;
  std::optional<VideoChildWindow> child_window;
  ChildWindowState child_state = ChildWindowState::NoWindow;
  std::array<int32_t, 4> child_rect{};
  std::unique_ptr<RepaintRequester> repaint_context;
  std::optional<std::string> error_text;
  double time_pos = 0;
  double duration = 0;
  double volume = 100;
  double speed = 1;
  bool paused = false;
  bool muted = false;
  bool dims_known = false;
  int64_t width = 0;
  int64_t height = 0;
  std::vector<MpvTrack> audio_tracks;
  std::vector<MpvTrack> subtitle_tracks;
  std::optional<double> drag_position;
  bool pointer_present = false;
  std::array<float, 2> pointer_pos{};
  std::function<std::chrono::steady_clock::time_point()> clock;  // empty: the monotonic clock
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  bool fullscreen = false;
  bool always_on_top = false;
  // Set by poll when a file loaded in this frame.
  bool file_loaded_now = false;

 private:
  VideoPlayer() = default;
  void fail_setup(std::string text);
};

// Whether leaving a video at `time_pos` keeps a resume record: only in the
// middle of a video longer than a minute.
bool resume_record_wanted(double duration, double time_pos);

std::vector<MpvTrack> collect_mpv_tracks(const LibMpv& mpv, int64_t count, std::string_view wanted_type);
// Next speed up / down the table.
double speed_step_up(double speed);
double speed_step_down(double speed);
// Shortest plain decimal form: 5 -> "5", 0.75 -> "0.75".
std::string shortest_decimal(double value);
// m:ss below an hour, h:mm:ss from an hour.
std::string format_video_time(double seconds);
std::string video_track_label(const MpvTrack& track);

}  // namespace quillmoor

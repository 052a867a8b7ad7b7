/*
 * Plays a list of video files through libmpv in a native child window. open builds the list
 * without touching the library; setup, which acts once, loads it, creates the window and starts
 * the current file. From then on poll drains the library's events and copies its properties into
 * the fields, while the control methods send asynchronous requests and mostly update the same
 * fields at once. place_child keeps the window over the picture area. Before another file is
 * loaded by next or previous, the resume position is stored or cleared.
 */
#include "video_player/video_player.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "diagnostics/log.h"
#include "platform/known_folders.h"
#include "text/lang.h"
#include "viewers/sibling_files.h"
#include "viewers/viewer_dlls.h"

namespace quillmoor {

namespace {

// Runs on one of the library's threads: only asks for a frame.
void mpv_wakeup_callback(void* data) noexcept {
  try {
    // data is the object held by repaint_context. The destructor clears this callback through
    // destroy_libmpv before that object is freed.
    request_repaint(*static_cast<RepaintRequester*>(data), std::chrono::milliseconds(0));
  } catch (...) {
    // An exception must not unwind into the library's C frames, so it ends the program here.
    std::terminate();
  }
}

// Compares component by component without touching the disk: "a//b" equals "a/b", but a symbolic
// link and its target differ.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Rounds to the nearest pixel: 10.5 points at 1.5 pixels per point is 15.75, so 16. NaN becomes 0
// and the range is clamped first, because casting a double that does not fit an int32_t is
// undefined.
int32_t to_pixels(float points, float ppp) {
  double v = std::round(static_cast<double>(points) * ppp);
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp<double>(v, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
}

bool track_has_type(const LibMpv& mpv, int64_t i, std::string_view wanted) {
  auto type = mpv_property_string(mpv, fmt::format("track-list/{}/type", i));
  return type && *type == wanted;
}

// The track of a kind the library plays now ("no": none), read into the
// marks; a failed read keeps them.
void read_selected_track(const LibMpv& mpv, const char* property, std::vector<MpvTrack>& tracks) {
  const std::optional<std::string> now = mpv_property_string(mpv, property);
  if (!now) return;
  std::optional<int64_t> id;
  if (*now != "no") {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(now->data(), now->data() + now->size(), value);
    // The whole text must be a number; a value such as "auto" leaves the marks as they were.
    if (ec != std::errc() || end != now->data() + now->size()) return;
    id = value;
  }
  // With no id, for "no", every mark is cleared.
  for (auto& t : tracks) t.selected = id && t.id == *id;
}

MpvTrack parse_mpv_track_list(const LibMpv& mpv, int64_t i) {
  auto field = [&](const char* name) { return fmt::format("track-list/{}/{}", i, name); };
  MpvTrack t;
  t.id = mpv_get_int64(mpv, field("id")).value_or(0);
  t.title = mpv_property_string(mpv, field("title")).value_or("");
  t.lang = mpv_property_string(mpv, field("lang")).value_or("");
  t.codec = mpv_property_string(mpv, field("codec")).value_or("");
  // A failed read is an empty optional, which never equals "yes", so the flag is then false.
  t.selected = mpv_property_string(mpv, field("selected")) == "yes";
  t.external = mpv_property_string(mpv, field("external")) == "yes";
  return t;
}

}  // namespace

std::unique_ptr<VideoPlayer> VideoPlayer::open(const std::filesystem::path& path, RepaintRequester repaint,
                                               bool with_siblings) {
  std::unique_ptr<VideoPlayer> p(new VideoPlayer());
  if (with_siblings) p->playlist = list_sibling_files(path, ViewerKind::Video);
  // The list is never left empty, so playlist[index] is valid from here on; a path not found in it
  // falls back to the first entry.
  if (p->playlist.empty()) p->playlist = {path};
  auto it = std::find_if(p->playlist.begin(), p->playlist.end(), [&](const auto& e) { return same_path(e, path); });
  p->index = it == p->playlist.end() ? 0 : static_cast<size_t>(it - p->playlist.begin());
  // Held on the heap because the library keeps its raw address for the wake-up callback.
  p->repaint_context = std::make_unique<RepaintRequester>(std::move(repaint));
  return p;
}

// The order matters: storing the position needs a live handle, and the library must have stopped
// drawing before its window is destroyed.
VideoPlayer::~VideoPlayer() {
  if (mpv) {
    store_resume_position();
    destroy_libmpv(*mpv);
    mpv.reset();
  }
  child_window.reset();
}

// Resetting mpv only forgets the record and does not free a handle, so a caller that has created
// one must have destroyed it before coming here.
void VideoPlayer::fail_setup(std::string text) {
  log_write(LogLevel::Warn, "Lecteur video : " + text);
  error_text = std::move(text);
  mpv.reset();
  child_window.reset();
  child_state = ChildWindowState::NoWindow;
}

void VideoPlayer::setup(uint64_t parent_window, const VideoLibrarySource& source) {
  if (mpv_attempted) return;
  // Set before anything can fail, so a failed setup is not tried again on a later call.
  mpv_attempted = true;
  // Beside the program first, then the system's own copy; neither there is
  // the library missing, not a failed load.
  std::filesystem::path path;
  bool searched = false;
  if (source.library) {
    path = *source.library;
  } else if (auto beside = locate_viewer_dlls(source.library_name)) {
    path = *beside;
  } else {
    // Given a name without a slash, dlopen searches the system's library directories.
    path = source.library_name;
    searched = true;
  }
  // The test below recognises a failed open by the first words of the message, so they must stay
  // the same as in load_libmpv.
  auto lib = load_libmpv(path);
  // Searched for by name, a library that could not be opened is missing; one
  // that opened and then failed says how.
  if (!lib && searched && lib.error().starts_with(tr("Cannot load ", "Impossible de charger ")))
    return fail_setup(fmt::format(fmt::runtime(tr("{} was not found next to Quillmoor (reinstall the Full edition).",
                                                  "{} est introuvable a cote de Quillmoor (reinstaller l'edition Full).")),
                                  source.library_name));
  if (!lib) return fail_setup(lib.error());
  auto child = VideoChildWindow::create(parent_window);
  if (!child) {
    // LibMpv has no destructor, so the handle is released by hand.
    destroy_libmpv(*lib);
    return fail_setup(child.error());
  }
  std::optional<std::filesystem::path> watch_later;
  if (auto data = platform::local_data_dir()) watch_later = *data / "watch_later";
  if (auto err = setup_libmpv(*lib, static_cast<int64_t>(child->id()), watch_later, source.extra_options))
    return fail_setup(*err);
  lib->set_wakeup_callback(lib->handle, mpv_wakeup_callback, repaint_context.get());
  child_window = std::move(*child);
  child_state = ChildWindowState::Hidden;
  // Must come before load_current, which sends nothing while mpv is unset.
  mpv = *lib;
  load_current();
}

void VideoPlayer::poll() {
  file_loaded_now = false;
  if (!mpv) return;
  const LibMpv& m = *mpv;
  // A timeout of 0 never waits; an empty queue gives MPV_EV_NONE, which ends the loop.
  while (MpvEvent* ev = m.wait_event(m.handle, 0)) {
    if (ev->event_id == MPV_EV_NONE || ev->event_id == MPV_EV_SHUTDOWN) break;
    if (ev->event_id == MPV_EV_END_FILE && ev->data) {
      auto* end = static_cast<const MpvEndFile*>(ev->data);
      if (end->reason == MPV_EOF_REASON_ERROR) {
        std::string text = std::string(tr("Cannot play: ", "Lecture impossible : ")) + mpv_error_text(m, end->error);
        log_write(LogLevel::Warn, "Lecteur video " + playlist[index].string() + " : " + text);
        error_text = std::move(text);
      }
    } else if (ev->event_id == MPV_EV_FILE_LOADED) {
      error_text.reset();
      double d = mpv_get_double(m, "duration").value_or(0);
      std::string codec = mpv_property_string(m, "video-codec").value_or("");
      std::string dec = mpv_property_string(m, "hwdec-current").value_or("logiciel");
      log_write(LogLevel::Info, fmt::format("Lecteur video : {} charge (duree {:.1f} s, codec {}, decodage {})",
                                            playlist[index].string(), d, codec, dec));
      file_loaded_now = true;
    }
  }
  // A failed read keeps the last value, so the fields hold steady while a property is unavailable.
  if (auto v = mpv_get_double(m, "time-pos")) time_pos = *v;
  if (auto v = mpv_get_double(m, "duration")) duration = *v;
  if (auto v = mpv_get_flag(m, "pause")) paused = *v;
  if (auto v = mpv_get_double(m, "volume")) volume = *v;
  if (auto v = mpv_get_flag(m, "mute")) muted = *v;
  if (file_loaded_now) {
    int64_t count = mpv_get_int64(m, "track-list/count").value_or(0);
    audio_tracks = collect_mpv_tracks(m, count, "audio");
    subtitle_tracks = collect_mpv_tracks(m, count, "sub");
  } else {
    // S and A switch tracks in the library: the menus name what plays.
    if (audio_tracks.size() >= 2) read_selected_track(m, "aid", audio_tracks);
    if (!subtitle_tracks.empty()) read_selected_track(m, "sid", subtitle_tracks);
  }
  // The size may not be known when the file loads, so it is asked for on each poll until both
  // width and height have been read.
  if (file_loaded_now || !dims_known) {
    auto w = mpv_get_int64(m, "width");
    auto h = mpv_get_int64(m, "height");
    dims_known = w && h;
    width = w.value_or(0);
    height = h.value_or(0);
  }
}

// The index i is a place in the library's list, not the track's id; the result keeps the list's
// order.
std::vector<MpvTrack> collect_mpv_tracks(const LibMpv& mpv, int64_t count, std::string_view wanted_type) {
  std::vector<MpvTrack> out;
  for (int64_t i = 0; i < count; ++i)
    if (track_has_type(mpv, i, wanted_type)) out.push_back(parse_mpv_track_list(mpv, i));
  return out;
}

// The fields are reset even without a player, so nothing of the previous file remains on show.
void VideoPlayer::load_current() {
  time_pos = 0;
  duration = 0;
  audio_tracks.clear();
  subtitle_tracks.clear();
  dims_known = false;
  error_text.reset();
  if (!mpv) return;
  mpv_command_args(*mpv, {"loadfile", playlist[index].string()});
  // The pause setting outlives a file change, so a file opened while paused would otherwise stay
  // paused.
  mpv_set_flag_async(*mpv, "pause", false);
}

// Skips short files and both ends: a 100 s video is recorded at 50 s but not at 10 s or 90 s, and
// one of exactly 60 s never is.
bool resume_record_wanted(double duration, double time_pos) {
  return duration > 60 && time_pos > 10 && time_pos < duration - 10;
}

// Judges by the values poll last read, and waits for the command so that it applies to the current
// file. Callers must run it before changing index or destroying the handle.
void VideoPlayer::store_resume_position() {
  if (!mpv) return;
  if (resume_record_wanted(duration, time_pos))
    mpv_command_args_wait(*mpv, {"write-watch-later-config"});
  else
    mpv_command_args_wait(*mpv, {"delete-watch-later-config"});
}

void VideoPlayer::next() {
  if (playlist.size() < 2) return;
  store_resume_position();
  // Wraps round: with three files, index 2 goes to 0.
  index = (index + 1) % playlist.size();
  load_current();
}

void VideoPlayer::previous() {
  if (playlist.size() < 2) return;
  store_resume_position();
  // The size is added before subtracting because size_t cannot go below zero: with three files,
  // index 0 gives (0 + 3 - 1) % 3 = 2.
  index = (index + playlist.size() - 1) % playlist.size();
  load_current();
}

void VideoPlayer::seek_relative(double seconds) {
  if (mpv) mpv_command_args(*mpv, {"seek", shortest_decimal(seconds), "relative"});
}

void VideoPlayer::seek_absolute(double seconds) {
  if (mpv) mpv_command_args(*mpv, {"seek", fmt::format("{:.3f}", seconds), "absolute"});
  // Shows the target at once; the next successful read in poll replaces it.
  time_pos = seconds;
}

void VideoPlayer::set_volume(double value) {
  volume = std::clamp(value, 0.0, 100.0);
  if (!mpv) return;
  mpv_set_double_async(*mpv, "volume", volume);
  // Only the message is rounded: 49.6 is sent as it is and shown as 50.
  mpv_show_text(*mpv, fmt::format("Volume {}{}", std::lround(volume), english() ? "%" : " %"), 800);
}

void VideoPlayer::set_speed(double value) {
  // poll does not read the speed back, so this field changes only when it is set on this side.
  speed = value;
  if (!mpv) return;
  mpv_set_double_async(*mpv, "speed", speed);
  mpv_show_text(*mpv, std::string(tr("Speed x", "Vitesse x")) + shortest_decimal(speed), 800);
}

void VideoPlayer::toggle_pause() {
  if (!mpv) return;
  // The new state is sent outright rather than as a toggle, so the field and the library agree
  // even if poll has not run in between.
  paused = !paused;
  mpv_set_flag_async(*mpv, "pause", paused);
}

void VideoPlayer::toggle_mute() {
  if (!mpv) return;
  muted = !muted;
  mpv_set_flag_async(*mpv, "mute", muted);
}

void VideoPlayer::choose_audio(int64_t id) {
  if (!mpv) return;
  mpv_set_int64_async(*mpv, "aid", id);
  for (auto& t : audio_tracks) t.selected = t.id == id;
}

// No id turns subtitles off: the library gets "no" and every mark is cleared. Marks change at
// once, and poll later corrects them from what really plays.
void VideoPlayer::choose_subtitle(std::optional<int64_t> id) {
  if (!mpv) return;
  if (id)
    mpv_set_int64_async(*mpv, "sid", *id);
  else
    mpv_set_property_text_async(*mpv, "sid", "no");
  for (auto& t : subtitle_tracks) t.selected = id && t.id == *id;
}

void VideoPlayer::command(const std::vector<std::string>& args) {
  if (mpv) mpv_command_args(*mpv, args);
}

void VideoPlayer::place_child(float x0, float y0, float x1, float y1, float ppp, bool may_show) {
  if (child_state == ChildWindowState::NoWindow || !child_window) return;
  if (may_show && !error_text && x1 - x0 >= 2 && y1 - y0 >= 2) {
    // Both edges are rounded and then subtracted, so the window ends on the same pixel as its
    // neighbour begins. At 1.5 pixels per point, edges 1 and 4 give 2 and 6, a width of 4, where
    // rounding the width itself would give 5.
    int32_t px0 = to_pixels(x0, ppp), py0 = to_pixels(y0, ppp);
    int32_t w = std::max(to_pixels(x1, ppp) - px0, 1), h = std::max(to_pixels(y1, ppp) - py0, 1);
    if (w < 2) w = 1;
    if (h < 2) h = 1;
    std::array<int32_t, 4> rect{px0, py0, w, h};
    // An unchanged rectangle sends nothing to the X server; a hidden window is always placed
    // again, since placing is also what shows it.
    if (child_state == ChildWindowState::Shown && rect == child_rect) return;
    child_window->place(px0, py0, w, h);
    child_state = ChildWindowState::Shown;
    child_rect = rect;
  } else if (child_state == ChildWindowState::Shown) {
    // Reached when showing is not allowed, an error text is set or the area is under 2 points;
    // hiding is sent once, on the change from Shown.
    child_window->hide();
    child_state = ChildWindowState::Hidden;
  }
}

// Finds the current step with a small tolerance, as doubles may not match exactly. The last step
// stays where it is, and a speed not in the list goes to 1.25.
double speed_step_up(double speed) {
  for (size_t i = 0; i < SPEED_STEPS.size(); ++i)
    if (std::abs(SPEED_STEPS[i] - speed) < 0.000001) return SPEED_STEPS[std::min(i + 1, SPEED_STEPS.size() - 1)];
  return 1.25;
}

// The mirror of speed_step_up: the first step stays, and a speed not in the list goes to 0.75.
double speed_step_down(double speed) {
  for (size_t i = 0; i < SPEED_STEPS.size(); ++i)
    if (std::abs(SPEED_STEPS[i] - speed) < 0.000001) return SPEED_STEPS[i == 0 ? 0 : i - 1];
  return 0.75;
}

// Gives the fewest digits that read back as the same double, with a point whatever the locale, as
// the library's commands need.
std::string shortest_decimal(double value) { return fmt::format("{}", value); }

// Fractions are cut, not rounded: 75.9 gives "1:15" and 3661 gives "1:01:01". NaN is caught before
// the cast, and like a negative time it gives "0:00".
std::string format_video_time(double seconds) {
  int64_t s = (std::isnan(seconds) || seconds < 0) ? 0 : static_cast<int64_t>(seconds);
  if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, (s / 60) % 60, s % 60);
}

// Title "Main", language "en" and codec "aac" give "Main [en] (aac)"; with neither title nor
// language, id 3 gives "Track 3" in English.
std::string video_track_label(const MpvTrack& t) {
  std::string base;
  if (!t.title.empty() && !t.lang.empty())
    base = t.title + " [" + t.lang + "]";
  else if (!t.title.empty())
    base = t.title;
  else if (!t.lang.empty())
    base = t.lang;
  else
    base = std::string(tr("Track ", "Piste ")) + std::to_string(t.id);
  if (!t.codec.empty()) base += " (" + t.codec + ")";
  return base;
}

}  // namespace quillmoor

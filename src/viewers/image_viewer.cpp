/*
 * Shows one picture out of a list: decodes it in the background, uploads it as textures and works
 * out where and how large to draw it. load_index resets the view and starts or adopts a decode;
 * take_result is polled and moves the phase from Loading to Loaded or Failed. The first decode may
 * be small or hold a single frame, and then full_slot_ carries a second, fuller one. An empty zoom
 * means fit to the area, and pan is the offset of the picture's centre from the area's. Animation
 * timing rests on frame_started, which advance_animation and frame_presented both move.
 */
#include "viewers/image_viewer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "diagnostics/panic.h"
#include "entries/entry_icons.h"
#include "entries/paths.h"
#include "pictures/raster_format.h"
#include "text/lang.h"
#include "viewers/sibling_files.h"

namespace quillmoor {

namespace {

// The box the first picture is decoded for before the window has drawn,
// when the host does not say.
constexpr uint32_t kFirstFitSide = 2048;

struct FileFacts {
  uint64_t size = 0;
  std::optional<FileTime> modified;
};

FileFacts read_file_facts(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_size),
          file_time_from_unix(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec))};
}

}  // namespace

// An empty sibling list falls back to the file alone, since the constructor panics on an empty
// list. The index stays 0 when no entry equals path.
std::unique_ptr<ImageViewer> ImageViewer::open(const std::filesystem::path& path, bool siblings,
                                               ImageViewerServices services) {
  std::vector<std::filesystem::path> files;
  if (siblings) files = list_sibling_files(path, ViewerKind::Image);
  if (files.empty()) files = {path};
  size_t index = 0;
  for (size_t i = 0; i < files.size(); ++i)
    if (path_equal(files[i], path)) {
      index = i;
      break;
    }
  return std::make_unique<ImageViewer>(std::move(files), index, std::move(services));
}

ImageViewer::ImageViewer(std::vector<std::filesystem::path> files, size_t index, ImageViewerServices services)
    : files_(std::move(files)), index_(index), services_(std::move(services)) {
  if (files_.empty() || index_ >= files_.size()) panic("image viewer opened outside its list");
  load_index();
}

// The decode threads are detached and may outlive the viewer; abandoning their slots makes them
// drop their results.
ImageViewer::~ImageViewer() {
  if (ahead_ && ahead_->slot) ahead_->slot->abandon();
  if (slot_) slot_->abandon();
  if (full_slot_) full_slot_->abandon();
  drop_loaded();
}

std::chrono::steady_clock::time_point ImageViewer::now() const {
  return services_.clock ? services_.clock() : std::chrono::steady_clock::now();
}

void ImageViewer::drop_loaded() {
  if (!loaded_) return;
  if (services_.textures)
    for (const ViewerFrame& f : loaded_->frames) services_.textures->release(f.texture);
  loaded_.reset();
}

void ImageViewer::load_index() {
  if (index_ >= files_.size()) panic("image viewer index outside its list");
  const FileFacts facts = read_file_facts(files_[index_]);
  file_size = facts.size;
  modified = facts.modified;
  if (slot_) slot_->abandon();
  if (full_slot_) full_slot_->abandon();
  full_slot_.reset();
  slot_ = std::make_shared<DecodeSlot>();
  const auto [limit, fit] = first_load_size();
  // A decode begun before (the start-up's, or the one ahead) serves when it
  // is of this file at this size; the other is dropped.
  std::optional<EarlyDecode> early = std::exchange(services_.early_decode, std::nullopt);
  // Both are moved out whatever happens next, so each serves one load at most and ahead_ is free
  // for decode_ahead again.
  std::optional<EarlyDecode> ahead = std::exchange(ahead_, std::nullopt);
  bool taken = false;
  for (std::optional<EarlyDecode>* d : {&early, &ahead}) {
    if (!*d || !(*d)->slot) continue;
    if (!taken && (*d)->limit == limit && (*d)->fit_side == fit && path_equal((*d)->path, files_[index_])) {
      slot_ = std::move((*d)->slot);
      // That decode was started without a repaint; on_ready adds one, and runs it at once if the
      // result is already waiting.
      slot_->on_ready(services_.repaint);
      taken = true;
    } else {
      (*d)->slot->abandon();
    }
  }
  if (!taken) start_image_decode(files_[index_], limit, fit, services_.repaint, slot_);
  drop_loaded();
  error_.clear();
  phase_ = ImageViewerPhase::Loading;
  zoom.reset();
  rotation = 0;
  pan = {0, 0};
  frame_index = 0;
  frame_started = now();
  playing = true;
}

// load_index and decode_ahead both ask here, so a decode made ahead matches as long as the view
// keeps its longer side; after a resize it is dropped and made again. A 1280.5 x 720 area gives a
// fit of 1281.
std::pair<uint32_t, uint32_t> ImageViewer::first_load_size() const {
  const uint32_t limit = viewer_texture_limit(services_.textures ? services_.textures->max_texture_side() : 2048);
  // The first picture at the view's size (before the first frame: a box a
  // window seldom exceeds); ensure_resolution() brings the rest.
  const ViewPoint area = last_area.size();
  const uint32_t before_drawn = services_.first_view_side ? services_.first_view_side : kFirstFitSide;
  const uint32_t fit = last_area.empty() ? before_drawn : uint32_t(std::ceil(std::max(area.x, area.y)));
  return {limit, fit};
}

bool ImageViewer::ahead_ready() const { return ahead_ && ahead_->slot && ahead_->slot->ready(); }

// Runs only after next or previous has been used, and expects another step the same way, wrapping
// at the ends: among 5 files, going back from 0 picks 4.
void ImageViewer::decode_ahead() {
  if (!stepped_ || files_.size() < 2 || ahead_) return;
  const size_t n = files_.size();
  const size_t next = stepping_back_ ? (index_ + n - 1) % n : (index_ + 1) % n;
  if (raster_format_for_extension(file_name_extension(files_[next])) != RasterFormat::Jpeg) return;
  const auto [limit, fit] = first_load_size();
  ahead_ = start_early_decode(files_[next], limit, fit);
}

// Takes the second decode once it is there. An animation's first frame is replaced by a whole new
// LoadedImage, while a still keeps its own and gets new textures; neither case touches zoom, pan
// or rotation.
bool ImageViewer::take_full_resolution() {
  if (!full_slot_ || !loaded_) return false;
  std::optional<ViewerDecodeResult> got = full_slot_->take();
  if (!got) return false;
  full_slot_.reset();
  if (loaded_->first_frame_only) {
    // The animation as one decode of it gives, its failure included.
    drop_loaded();
    if (!*got) {
      phase_ = ImageViewerPhase::Failed;
      error_ = std::move(got->error());
      return true;
    }
    loaded_ = upload(**got);
    frame_index = 0;
    frame_started = now();
    frame_unshown(frame_started);
    return true;
  }
  // A failure keeps the picture shown; it is not asked for again.
  loaded_->shrunk = false;
  if (!*got || (*got)->frames.size() != loaded_->frames.size()) return true;
  const std::string base = path_text(files_[index_]);
  for (size_t i = 0; i < (*got)->frames.size(); ++i) {
    PendingFrame& f = (*got)->frames[i];
    const uint64_t texture = services_.textures ? services_.textures->upload(f, base + "#" + std::to_string(i)) : 0;
    if (services_.textures) services_.textures->release(loaded_->frames[i].texture);
    loaded_->frames[i].texture = texture;
    loaded_->texture_width = f.width;
    f.rgba = {};
    f.levels = {};
  }
  loaded_->reduced = (*got)->reduced;
  return true;
}

void ImageViewer::ensure_resolution(const ViewRect& area) {
  if (!loaded_ || !loaded_->shrunk || full_slot_ || area.empty()) return;
  // Screen pixels per picture pixel, against texture pixels per picture pixel.
  const float held = float(loaded_->texture_width) / std::max(loaded_->size.x, 1.0f);
  // A picture 6000 wide held in a texture 1500 wide gives 0.25: zoom 0.25 needs nothing more, zoom
  // 0.5 starts the full decode. The 1% margin absorbs rounding.
  if (current_zoom(area) <= held * 1.01f) return;
  if (!start_full_resolution()) loaded_->shrunk = false;
}

// Passes fit_side 0, so the decode is not cut to the view. full_slot_ must be set only while such
// a decode is outstanding, so it is emptied again when no thread starts.
bool ImageViewer::start_full_resolution() {
  full_slot_ = std::make_shared<DecodeSlot>();
  const uint32_t limit = viewer_texture_limit(services_.textures ? services_.textures->max_texture_side() : 2048);
  if (start_image_decode(files_[index_], limit, 0, services_.repaint, full_slot_)) return true;
  full_slot_.reset();
  return false;
}

// Empties d as it goes: the strings are moved out and each frame's pixels cleared after upload.
// Without a texture service the frames get texture 0.
LoadedImage ImageViewer::upload(DecodedForViewer& d) const {
  LoadedImage image;
  image.format = std::move(d.format);
  image.detail = std::move(d.detail);
  image.size = d.size;
  image.has_transparency = d.has_transparency;
  image.reduced = d.reduced;
  image.reduced_for_memory = d.reduced_for_memory;
  image.frames_in_file = d.frames_in_file;
  image.is_vector = d.is_vector;
  image.shrunk = d.shrunk;
  image.first_frame_only = d.first_frame_only;
  image.texture_width = d.frames.front().width;
  const std::string base = path_text(files_[index_]);
  for (size_t i = 0; i < d.frames.size(); ++i) {
    PendingFrame& f = d.frames[i];
    uint64_t texture = services_.textures ? services_.textures->upload(f, base + "#" + std::to_string(i)) : 0;
    image.frames.push_back({texture, f.delay});
    f.rgba = {};  // the graphics card holds it now
    f.levels = {};
  }
  return image;
}

// True means a result was taken, a failure included. The second decode is looked at first.
bool ImageViewer::take_result() {
  if (take_full_resolution()) return true;
  if (phase_ != ImageViewerPhase::Loading || !slot_) return false;
  std::optional<ViewerDecodeResult> got = slot_->take();
  if (!got) return false;
  slot_.reset();
  if (!*got) {
    phase_ = ImageViewerPhase::Failed;
    error_ = std::move(got->error());
    return true;
  }
  loaded_ = upload(**got);
  phase_ = ImageViewerPhase::Loaded;
  frame_started = now();
  frame_unshown(frame_started);
  decode_ahead();
  // An animation's first frame shows while its frames are decoded.
  if (loaded_->first_frame_only && !start_full_resolution()) loaded_->first_frame_only = false;
  return true;
}

// Catches up frame by frame from frame_started. With 100 ms delays, no lead and a call 250 ms
// after the start, two frames are passed, the third has already run for 50 ms, and a repaint is
// asked for in 50 ms.
void ImageViewer::advance_animation() {
  if (!loaded_ || loaded_->frames.size() < 2 || !playing) return;
  const size_t count = loaded_->frames.size();
  frame_index = std::min(frame_index, count - 1);
  const auto t = now();
  // delays are at least 20 ms; the bound only guards against a zero one
  for (int guard = 0; guard < 10000; ++guard) {
    // With a 40 ms delay and a 10 ms lead the frame changes after 30 ms, which puts frame_started
    // 10 ms ahead of t; such a negative time counts as zero.
    const auto elapsed = std::max(t - frame_started, std::chrono::steady_clock::duration::zero());
    const auto delay = loaded_->frames[frame_index].delay;
    // Drawn that much before its time, a frame reaches the screen on time.
    const auto lead = std::min(present_lead(), delay / 2);
    if (elapsed + lead < delay) {
      // A frame not yet on screen is timed, and the next one asked for, once it is.
      const bool wait_for_present = frame_unshown_ && services_.reports_presents;
      if (services_.repaint_after && !wait_for_present)
        services_.repaint_after(std::chrono::duration_cast<std::chrono::nanoseconds>(delay - lead - elapsed));
      return;
    }
    // Adds the delay instead of taking t, so late calls do not add up to a slower animation.
    frame_started += std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
    frame_index = (frame_index + 1) % count;
    frame_unshown(t);
    // After a longer gap the timing restarts at t instead of running through the frames missed.
    if (t - frame_started > std::chrono::seconds(2)) frame_started = t;
  }
}

void ImageViewer::frame_unshown(std::chrono::steady_clock::time_point drawn_from) {
  frame_unshown_ = true;
  unshown_since_ = drawn_from;
}

std::chrono::nanoseconds ImageViewer::present_lead() const {
  if (!services_.reports_presents || present_times_.empty()) return std::chrono::nanoseconds(0);
  return *std::min_element(present_times_.begin(), present_times_.end());
}

void ImageViewer::frame_presented() {
  // Only the first present after a change of frame is measured; repeats of the same frame would
  // look like long presents.
  if (!frame_unshown_) return;
  frame_unshown_ = false;
  const auto t = now();
  // The least of the last few: drawn that much earlier, a frame is seldom
  // on screen before its time.
  if (present_times_.size() == kPresentTimesKept) present_times_.erase(present_times_.begin());
  present_times_.push_back(std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(t - unshown_since_),
                                    std::chrono::nanoseconds(0)));
  if (!loaded_ || loaded_->frames.size() < 2 || !playing) return;
  // A frame that reached the screen after its time still stays its whole
  // delay from then: the one after it is never early.
  frame_started = std::max(frame_started, t);
  frame_index = std::min(frame_index, loaded_->frames.size() - 1);
  const auto delay = loaded_->frames[frame_index].delay;
  // With a 100 ms delay and a 12 ms lead the repaint is asked for in 88 ms. If frame_started still
  // lies ahead, advance_animation finds the frame not yet due and asks for the rest.
  if (services_.repaint_after) services_.repaint_after(delay - std::min(present_lead(), delay / 2));
}

ViewPoint ImageViewer::turned_size() const {
  if (!loaded_) return {1, 1};
  ViewPoint s = loaded_->size;
  if (rotation % 2 == 1) std::swap(s.x, s.y);
  return s;
}

// 4000 x 3000 in a 1000 x 600 area gives min(0.25, 0.2) = 0.2. Only a vector picture is enlarged
// past 1, and the floor of 0.001 keeps zoom_about from dividing by zero.
float ImageViewer::fit_zoom(const ViewRect& area) const {
  if (!loaded_) return 1;
  const ViewPoint s = turned_size();
  const ViewPoint a = area.size();
  float fit = std::min(a.x / s.x, a.y / s.y);
  if (!std::isfinite(fit)) fit = 1;  // an area not drawn yet
  if (!loaded_->is_vector) fit = std::min(fit, 1.0f);
  return std::max(fit, 0.001f);
}

float ImageViewer::current_zoom(const ViewRect& area) const { return zoom ? *zoom : fit_zoom(area); }

void ImageViewer::step_zoom(float factor) {
  if (last_area.empty()) return;
  zoom = std::clamp(current_zoom() * factor, kMinZoom, kMaxZoom);
}

// Keeps the picture point under p in place. With p 100 right of the centre, pan 20 and zoom going
// from 1 to 2, pan becomes 100 - 80 * 2 = -60. The ratio uses the clamped zoom, so the picture
// does not slide at the limits.
void ImageViewer::zoom_about(ViewPoint p, float target, const ViewRect& area) {
  const float current = current_zoom(area);
  const float next = std::clamp(target, kMinZoom, kMaxZoom);
  const ViewPoint c = area.centre();
  const ViewPoint a{p.x - c.x, p.y - c.y};
  const float ratio = next / current;
  pan = {a.x - (a.x - pan.x) * ratio, a.y - (a.y - pan.y) * ratio};
  zoom = next;
}

void ImageViewer::fit() {
  zoom.reset();
  pan = {0, 0};
}

void ImageViewer::actual_size() {
  zoom = 1.0f;
  pan = {0, 0};
}

// Limits the stored pan as well as giving the rectangle, so a drag too far is corrected here. In
// an area 1000 wide, a picture drawn 1600 wide may shift by 400 + 300 = 700, which leaves its edge
// at 40% of the area.
ViewRect ImageViewer::image_rect(const ViewRect& area) {
  const ViewPoint s = turned_size();
  const float z = current_zoom(area);
  const ViewPoint d{s.x * z, s.y * z};
  const ViewPoint a = area.size();
  const float lx = 0.4f * a.x + std::max(0.0f, (d.x - a.x) / 2);
  const float ly = 0.4f * a.y + std::max(0.0f, (d.y - a.y) / 2);
  pan = {std::clamp(pan.x, -lx, lx), std::clamp(pan.y, -ly, ly)};
  const ViewPoint c = area.centre();
  return ViewRect::from_centre({c.x + pan.x, c.y + pan.y}, d);
}

void ImageViewer::drag_by(ViewPoint delta, const ViewRect& area) {
  // Turns the fitted zoom into an explicit one, so a dragged picture no longer follows the area's
  // size.
  if (!zoom) zoom = fit_zoom(area);
  pan = {pan.x + delta.x, pan.y + delta.y};
}

void ImageViewer::rotate_right() {
  rotation = (rotation + 1) % 4;
  pan = {0, 0};
}

void ImageViewer::rotate_left() {
  rotation = (rotation + 3) % 4;
  pan = {0, 0};
}

void ImageViewer::toggle_animation() {
  playing = !playing;
  // The frame gets its whole delay anew, so time spent paused is not caught up.
  frame_started = now();
}

void ImageViewer::next() {
  if (files_.size() < 2) return;
  stepped_ = true;
  stepping_back_ = false;
  index_ = (index_ + 1) % files_.size();
  load_index();
}

void ImageViewer::previous() {
  if (files_.size() < 2) return;
  stepped_ = true;
  stepping_back_ = true;
  // The size is added before 1 is taken away because the arithmetic is unsigned: from 0 among 5
  // files this gives 4.
  index_ = (index_ + files_.size() - 1) % files_.size();
  load_index();
}

void ImageViewer::first() {
  if (files_.empty() || index_ == 0) return;
  index_ = 0;
  load_index();
}

void ImageViewer::last() {
  // Adding 1 to index_ instead of subtracting it from the size also covers an empty list.
  if (index_ + 1 >= files_.size()) return;
  index_ = files_.size() - 1;
  load_index();
}

std::string cannot_display_image_text(std::string_view error) {
  return tr("Cannot display the image: ", "Impossible d'afficher l'image : ") + std::string(error);
}

}  // namespace quillmoor

// The image viewer's state: the folder's picture list and the shown index,
// the load in flight or its outcome, and the view (zoom, pan, quarter turns,
// animation clock, information panel). The window layer draws from it and
// drives it through the operations below; nothing here draws.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entries/entry_time.h"
#include "viewers/image_loading.h"
#include "viewers/view_geometry.h"
#include "viewers/viewer_content.h"

namespace quillmoor {

// Textures of the interface: created and released on the interface thread.
class ViewerTextures {
 public:
  virtual ~ViewerTextures() = default;
  // Takes the frame's pixels over: each buffer may be released as soon as
  // the texture holds it, so that a large picture is not held twice over
  // while its levels go up.
  virtual uint64_t upload(PendingFrame& frame, const std::string& name) = 0;
  virtual void release(uint64_t texture) = 0;
  // The largest texture side the back-end accepts.
  virtual uint32_t max_texture_side() const = 0;
};

using ViewerClock = std::function<std::chrono::steady_clock::time_point()>;

// What a viewer needs of its surroundings.
struct ImageViewerServices {
  std::shared_ptr<ViewerTextures> textures;
  std::function<void()> repaint;                                 // any thread
  std::function<void(std::chrono::nanoseconds)> repaint_after;  // interface thread
  ViewerClock clock;                                             // empty: the monotonic clock
  // The window calls frame_presented() after each frame it puts on screen:
  // an animation frame's delay then runs from when it appeared.
  bool reports_presents = false;
  // The view's longest side before the window has drawn (the size it opens
  // at); 0: a box of 2048.
  uint32_t first_view_side = 0;
  // The first picture's decode when it began before the viewer: taken over
  // by the first load when it is of the same file, limit and fit, dropped
  // otherwise.
  std::optional<EarlyDecode> early_decode;
};

struct ViewerFrame {
  uint64_t texture = 0;
  std::chrono::nanoseconds delay{0};
};

struct LoadedImage {
  std::vector<ViewerFrame> frames;  // never empty
  std::string format;
  std::string detail;
  ViewPoint size;
  bool has_transparency = false;
  bool reduced = false;
  // An animation's frames were reduced further, to hold them all in memory.
  bool reduced_for_memory = false;
  // The frames the file announces when more than those shown (the rest would
  // not fit in memory); 0 otherwise.
  size_t frames_in_file = 0;
  bool is_vector = false;
  // The textures hold a picture decoded smaller than the natural size (the
  // first picture of a large JPEG, at the view's size); texture_width is theirs.
  bool shrunk = false;
  uint32_t texture_width = 0;
  // The first frame of an animation whose frames are being decoded; they
  // replace it in take_result() (their error replaces it too).
  bool first_frame_only = false;
};

enum class ImageViewerPhase : uint8_t { Loading, Failed, Loaded };

class ImageViewer final : public ViewerContent {
 public:
  static constexpr float kMinZoom = 0.01f, kMaxZoom = 64.0f;
  static constexpr float kZoomInStep = 1.25f, kZoomOutStep = 0.8f;

  // `siblings`: the folder's other pictures for previous and next.
  static std::unique_ptr<ImageViewer> open(const std::filesystem::path& path, bool siblings,
                                           ImageViewerServices services);
  // The list as given (tests, and callers that already hold one).
  ImageViewer(std::vector<std::filesystem::path> files, size_t index, ImageViewerServices services);
  ~ImageViewer() override;
  ImageViewer(const ImageViewer&) = delete;
  ImageViewer& operator=(const ImageViewer&) = delete;

  ViewerKind kind() const override { return ViewerKind::Image; }
  std::filesystem::path current_file() const override { return files_[index_]; }

  // Starts loading files()[index()] and resets the view.
  void load_index();
  // Takes a finished decode in (uploading its frames); true when the state changed.
  bool take_result();
  // Steps the animation and asks for the repaint of the next frame change.
  void advance_animation();
  void frame_presented() override;
  // A repaint of the window after `delay` (the loading text polls).
  void repaint_after(std::chrono::nanoseconds delay) const {
    if (services_.repaint_after) services_.repaint_after(delay);
  }

  // Zoom and pan. `area` is the image area being drawn; the stored last
  // area serves the operations that come from keys and buttons.
  float fit_zoom(const ViewRect& area) const;
  float current_zoom(const ViewRect& area) const;
  float current_zoom() const { return current_zoom(last_area); }
  void step_zoom(float factor);
  void zoom_about(ViewPoint p, float target, const ViewRect& area);
  void fit();
  void actual_size();
  // Clamps the pan to its limits (stored back) and places the picture.
  ViewRect image_rect(const ViewRect& area);
  // A picture shown from a shrunk decode gets its whole resolution decoded
  // once the zoom on `area` shows more pixels than its textures hold (an
  // animation's frames, once its first frame is shown); the sharper
  // textures replace the others in take_result().
  void ensure_resolution(const ViewRect& area);
  bool full_resolution_pending() const { return full_slot_ != nullptr; }
  // The neighbour the last step leads to is decoded and waiting for it.
  bool ahead_ready() const;
  // A drag: the view stops following the area's size, then moves.
  void drag_by(ViewPoint delta, const ViewRect& area);

  void rotate_right();
  void rotate_left();
  void toggle_animation();

  void next();
  void previous();
  void first();
  void last();

  const std::vector<std::filesystem::path>& files() const { return files_; }
  size_t index() const { return index_; }
  ImageViewerPhase phase() const { return phase_; }
  const std::string& error() const { return error_; }
  const LoadedImage* loaded() const { return loaded_ ? &*loaded_ : nullptr; }
  // The natural size, turned with the view.
  ViewPoint turned_size() const;

  std::optional<float> zoom;
  ViewPoint pan;
  int rotation = 0;  // quarter turns clockwise
  size_t frame_index = 0;
  std::chrono::steady_clock::time_point frame_started;
  bool playing = true;
  bool show_info = false;
  uint64_t file_size = 0;
  std::optional<FileTime> modified;
  ViewRect last_area;

 private:
  // The animation stepped to a frame (or a picture came in) that no frame
  // on screen has shown yet; its drawing began at unshown_since_.
  bool frame_unshown_ = false;
  std::chrono::steady_clock::time_point unshown_since_;
  void frame_unshown(std::chrono::steady_clock::time_point drawn_from);
  // How long the last frames took from their drawing to the screen.
  static constexpr size_t kPresentTimesKept = 8;
  std::vector<std::chrono::nanoseconds> present_times_;
  std::chrono::nanoseconds present_lead() const;
  std::chrono::steady_clock::time_point now() const;
  void drop_loaded();

  std::vector<std::filesystem::path> files_;
  size_t index_ = 0;
  ImageViewerPhase phase_ = ImageViewerPhase::Loading;
  std::string error_;
  std::optional<LoadedImage> loaded_;
  bool take_full_resolution();
  bool start_full_resolution();
  // The texture limit and first fit a load of the current view asks for.
  std::pair<uint32_t, uint32_t> first_load_size() const;
  // Once the user steps through the folder: the neighbour in the last
  // step's direction, when it is a JPEG (its first picture decodes scaled,
  // so holding it costs little), decoded while the current one is looked
  // at and taken by the step to it. A picture merely opened decodes nothing
  // more.
  void decode_ahead();
  std::optional<EarlyDecode> ahead_;
  bool stepped_ = false;
  bool stepping_back_ = false;
  LoadedImage upload(DecodedForViewer& decoded) const;

  std::shared_ptr<DecodeSlot> slot_;
  std::shared_ptr<DecodeSlot> full_slot_;
  ImageViewerServices services_;
};

// What a viewer shows in place of a picture its decoder refused.
std::string cannot_display_image_text(std::string_view error);

}  // namespace quillmoor

// Loading one picture for the image viewer: decoding and shrinking to the
// texture limit on a worker thread, then a one-message hand-over that the
// interface thread polls without blocking.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pictures/mip_levels.h"
#include "viewers/view_geometry.h"

namespace quillmoor {

// One frame's pixels waiting for their texture.
struct PendingFrame {
  std::vector<uint8_t> rgba;  // straight RGBA 8-bit, rows top to bottom
  uint32_t width = 0;
  uint32_t height = 0;
  std::chrono::nanoseconds delay{0};
  // Smaller levels for drawing it reduced; a page rendered at the size it is
  // shown at does without them.
  bool mipmaps = true;
  // Those levels when they were made beforehand; otherwise the graphics side
  // makes its own.
  std::vector<MipLevel> levels;
  // A still picture's levels are made by halving rgba in place once the
  // picture is uploaded (mip_levels' own values): a software graphics driver
  // holds the whole chain in memory, and ours beside it doubled the peak.
  bool halve_on_upload = false;
};

struct DecodedForViewer {
  std::vector<PendingFrame> frames;  // never empty
  std::string format;
  std::string detail;
  ViewPoint size;  // natural size, each side at least 1
  bool has_transparency = false;
  bool reduced = false;
  bool reduced_for_memory = false;  // see LoadedImage
  size_t frames_in_file = 0;        // see LoadedImage
  bool is_vector = false;
  // Decoded smaller than the natural size to fit the view first; the whole
  // resolution is there to decode when zoom needs it.
  bool shrunk = false;
  // An animation's first frame alone: the first look at it (fit_side > 0).
  bool first_frame_only = false;
};
using ViewerDecodeResult = std::expected<DecodedForViewer, std::string>;

// The largest texture side the graphics back-end reports, kept within
// 2048 .. 16384.
uint32_t viewer_texture_limit(uint32_t reported);

// Decodes `path` (vector pictures at min(limit, 4096)) and shrinks every
// frame wider or taller than `limit` into a limit x limit box; an animation's
// frames as they are decoded, and further when all of them would not fit in
// memory (plan_animation). fit_side > 0 is the first look, at the view's
// size: a large JPEG may decode at 1/2 ... 1/8 of its size as long as a
// fit_side x fit_side view still gets one pixel per screen pixel, and an
// animation gives its first frame alone within fit_side x fit_side (its
// frames come from a decode with fit_side 0).
// `stopped` is asked between an animation's frames (the viewer moved on).
ViewerDecodeResult decode_for_viewer(const std::filesystem::path& path, uint32_t limit, uint32_t fit_side = 0,
                                     std::function<bool()> stopped = {});

// The hand-over of one decode: the worker puts once, the viewer takes once.
// When the viewer has let go, the worker's result is dropped.
class DecodeSlot {
 public:
  void put(ViewerDecodeResult result);
  std::optional<ViewerDecodeResult> take();
  void abandon();
  bool abandoned() const;
  bool ready() const;
  // Runs `ready` (on the worker) once a result is put from now on; at once
  // when one is already waiting.
  void on_ready(std::function<void()> ready);

 private:
  mutable std::mutex mutex_;
  std::optional<ViewerDecodeResult> result_;
  bool abandoned_ = false;
  std::function<void()> ready_;
};

// Starts the detached "image-viewer" thread for `path`; `repaint` runs
// after the result is handed over. False when no thread could start.
bool start_image_decode(std::filesystem::path path, uint32_t limit, uint32_t fit_side, std::function<void()> repaint,
                        std::shared_ptr<DecodeSlot> slot);

// A decode begun before any viewer exists: the file named to view at start-
// up, decoded while the windows are being made. The viewer that opens that
// file with the same limit and first fit takes it over (ImageViewerServices).
struct EarlyDecode {
  std::filesystem::path path;
  uint32_t limit = 0;
  uint32_t fit_side = 0;
  std::shared_ptr<DecodeSlot> slot;
};

// Nothing when no thread could start.
std::optional<EarlyDecode> start_early_decode(std::filesystem::path path, uint32_t limit, uint32_t fit_side);

}  // namespace quillmoor

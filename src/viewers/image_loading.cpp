/*
 * Decodes a picture on a detached thread and passes the outcome back through a shared DecodeSlot.
 * The worker fits each frame to the texture limit, gathers the facts about the picture, and puts
 * either the result or an error text. The slot's mutex guards the result, the abandoned flag and
 * the callback, so viewer and worker may reach it in either order. The worker's own reference
 * keeps the slot alive if the viewer goes first.
 */
#include "viewers/image_loading.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "pictures/image_decode.h"
#include "pictures/triangle_resize.h"
#include "platform/thread_name.h"

namespace quillmoor {

namespace {

bool any_transparent(const std::vector<uint8_t>& rgba) {
  for (size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] < 255) return true;
  return false;
}

PendingFrame pending_frame(ImageFrame&& frame, uint32_t limit, bool& reduced) {
  PendingFrame out;
  out.delay = std::chrono::seconds(frame.delay.seconds) + std::chrono::nanoseconds(frame.delay.nanoseconds);
  // A side of 0 counts as 1, which keeps the divisions below finite.
  uint32_t w = std::max<uint32_t>(frame.width, 1), h = std::max<uint32_t>(frame.height, 1);
  if (frame.width > limit || frame.height > limit) {
    const double factor = std::min(double(limit) / w, double(limit) / h);
    const auto side = [&](uint32_t s) {
      // 20000 x 1 with a limit of 4096 gives a factor of 0.2048: the width becomes 4096 and the
      // height, rounded to 0, is raised to 1.
      return std::clamp<uint32_t>(static_cast<uint32_t>(std::lround(s * factor)), 1, limit);
    };
    const uint32_t dw = side(w), dh = side(h);
    out.rgba = resize_rgba_triangle(frame.pixels.data(), w, h, dw, dh);
    w = dw;
    h = dh;
    reduced = true;
  } else {
    out.rgba = std::move(frame.pixels);
  }
  out.width = w;
  out.height = h;
  return out;
}

}  // namespace

uint32_t viewer_texture_limit(uint32_t reported) { return std::clamp<uint32_t>(reported, 2048, 16384); }

ViewerDecodeResult decode_for_viewer(const std::filesystem::path& path, uint32_t limit, uint32_t fit_side,
                                     std::function<bool()> stopped) {
  const uint32_t first_frame_side = fit_side > 0 ? std::min(limit, fit_side) : 0;
  auto decoded =
      decode_image_file(path, std::min<uint32_t>(limit, 4096), fit_side, {limit, std::move(stopped), first_frame_side});
  if (!decoded) return std::unexpected(decoded.error());
  DecodedForViewer out;
  out.format = std::move(decoded->format);
  out.detail = std::move(decoded->detail);
  out.is_vector = out.format == "SVG";
  out.size = {float(std::max<uint32_t>(decoded->width, 1)), float(std::max<uint32_t>(decoded->height, 1))};
  out.shrunk = decoded->frames.size() == 1 && (decoded->frames.front().width < decoded->width ||
                                                decoded->frames.front().height < decoded->height);
  out.first_frame_only = decoded->first_frame_only;
  out.reduced = decoded->frames_reduced;
  if (decoded->frames_reduced) {
    // Smaller than the texture limit alone asks: the memory limit did it.
    const ImageFrame& first = decoded->frames.front();
    // With a limit of 4096, 6000 x 3000 cut to 4096 x 2048 still fills the limit in width, so the
    // texture limit was the cause; 3000 x 2000 cut to 1500 x 1000 is below it on both sides, so
    // memory was.
    out.reduced_for_memory = first.width < std::min(decoded->width, limit) && first.height < std::min(decoded->height, limit);
  }
  if (decoded->frames_in_file > decoded->frames.size()) out.frames_in_file = decoded->frames_in_file;
  out.frames.reserve(decoded->frames.size());
  // A still picture's smaller levels are our own halving, not the graphics
  // side's (which would stall the window for them); an animation's many
  // frames keep their memory.
  const bool still = decoded->frames.size() == 1;
  for (ImageFrame& frame : decoded->frames) {
    PendingFrame pending = pending_frame(std::move(frame), limit, out.reduced);
    if (!out.has_transparency) out.has_transparency = any_transparent(pending.rgba);
    pending.halve_on_upload = still;
    out.frames.push_back(std::move(pending));
  }
  decoded->frames.clear();
  // ImageViewer::upload reads the front frame unchecked, so an empty list must leave here as an
  // error.
  if (out.frames.empty()) return std::unexpected(std::string("no frame"));
  return out;
}

// The callback is copied under the lock and run after its release, since a callback that used the
// slot would otherwise lock the same mutex twice.
void DecodeSlot::put(ViewerDecodeResult result) {
  std::function<void()> ready;
  {
    std::lock_guard lock(mutex_);
    if (abandoned_ || result_) return;
    result_ = std::move(result);
    ready = ready_;
  }
  if (ready) ready();
}

// If the result came first, put has already run without this callback, so the caller's thread runs
// it here; otherwise put does.
void DecodeSlot::on_ready(std::function<void()> ready) {
  bool waiting = false;
  {
    std::lock_guard lock(mutex_);
    ready_ = ready;
    waiting = result_.has_value();
  }
  if (waiting && ready) ready();
}

std::optional<ViewerDecodeResult> DecodeSlot::take() {
  std::lock_guard lock(mutex_);
  std::optional<ViewerDecodeResult> out = std::move(result_);
  // A moved-from optional still holds a value, so without the reset ready() would go on reporting
  // a result.
  result_.reset();
  return out;
}

void DecodeSlot::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  result_.reset();
  ready_ = nullptr;
}

bool DecodeSlot::ready() const {
  std::lock_guard lock(mutex_);
  return result_.has_value();
}

bool DecodeSlot::abandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

bool start_image_decode(std::filesystem::path path, uint32_t limit, uint32_t fit_side, std::function<void()> repaint,
                        std::shared_ptr<DecodeSlot> slot) {
  try {
    // std::thread throws std::system_error when no thread can be started, which becomes the false
    // return.
    std::thread([path = std::move(path), limit, fit_side, repaint = std::move(repaint), slot = std::move(slot)] {
      set_current_thread_name("image-viewer");
      if (slot->abandoned()) return;  // the viewer moved on before we began
      // An animation's later frames are not decoded for a viewer that moved on.
      slot->put(decode_for_viewer(path, limit, fit_side, [&slot] { return slot->abandoned(); }));
      if (repaint) repaint();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::optional<EarlyDecode> start_early_decode(std::filesystem::path path, uint32_t limit, uint32_t fit_side) {
  // path is copied here before the call below moves it. No repaint is passed: the viewer that
  // takes the slot over registers its own with on_ready.
  EarlyDecode early{path, limit, fit_side, std::make_shared<DecodeSlot>()};
  if (!start_image_decode(std::move(path), limit, fit_side, {}, early.slot)) return std::nullopt;
  return early;
}

}  // namespace quillmoor

// Image files into pixels, dispatched by extension over four decoders: SVG,
// camera RAW, the system codecs (HEIF, AVIF, JPEG XL, JPEG XR) and the raster
// codecs (still pictures and animations). Every call blocks on the caller's
// thread; errors are texts for the user in the interface language.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pictures/image_limits.h"
#include "pictures/picture.h"
#include "pictures/raster_codecs.h"

namespace quillmoor {

struct FrameDelay {
  uint64_t seconds = 0;
  uint32_t nanoseconds = 0;
  uint64_t milliseconds() const { return seconds * 1000 + nanoseconds / 1'000'000; }
  bool operator==(const FrameDelay&) const = default;
};

struct ImageFrame {
  std::vector<uint8_t> pixels;  // straight RGBA 8-bit, rows top to bottom
  uint32_t width = 0;
  uint32_t height = 0;
  FrameDelay delay;  // zero for still pictures
};

struct DecodedImage {
  std::vector<ImageFrame> frames;  // never empty
  std::string format;              // "PNG", "SVG", "RAW (CR2)", ...
  std::string detail;              // pixel-layout label, kind word, or empty
  uint32_t width = 0;              // natural size (see decode_image_file)
  uint32_t height = 0;
  // Animations: the frames the file announces (0 when it does not say), and
  // whether the frames were kept smaller than the natural size.
  size_t frames_in_file = 0;
  bool frames_reduced = false;
  // Only the first frame of an animation announcing two or more, as
  // FrameKeeping::first_frame_side asked.
  bool first_frame_only = false;
};

// How a viewer keeps the frames of an animation: within side x side, as
// collect_frames() does (0: as the codec gives them), and a question asked
// before each frame: true stops the decoding (the result is then an error
// for nobody to see).
// first_frame_side > 0: an animation that announces two frames or more gives
// its first frame only, within that box (a viewer shows it while the others
// are decoded); one that does not say is collected whole.
struct FrameKeeping {
  uint32_t side = 0;
  std::function<bool()> stopped;
  uint32_t first_frame_side = 0;
};

struct ResizeSpec {
  enum class Kind : uint8_t { Original, Percent, FitBox, Exact, Width, Height, LongestSide };
  Kind kind = Kind::Original;
  float percent = 100;
  uint32_t a = 0;  // width, box width or side
  uint32_t b = 0;  // height or box height

  static ResizeSpec original() { return {}; }
  static ResizeSpec by_percent(float p) { return {Kind::Percent, p, 0, 0}; }
  static ResizeSpec fit_box(uint32_t w, uint32_t h) { return {Kind::FitBox, 0, w, h}; }
  static ResizeSpec exact(uint32_t w, uint32_t h) { return {Kind::Exact, 0, w, h}; }
  static ResizeSpec width(uint32_t w) { return {Kind::Width, 0, w, 0}; }
  static ResizeSpec height(uint32_t h) { return {Kind::Height, 0, 0, h}; }
  static ResizeSpec longest_side(uint32_t s) { return {Kind::LongestSide, 0, s, 0}; }
};

// max_side is the longest side a vector picture is rendered at; the other
// routes ignore it. Natural size: after orientation for raster and system
// codec pictures, the developed size for RAW, the first frame's for
// animations, the document's own size rounded up for SVG.
// fit_side > 0: a JPEG may come out shrunk while decoding (1/2 ... 1/8) as far
// as a fit_side x fit_side box still gets every pixel it shows; the natural
// size stays the file's.
// `frames`: how the frames of an animation are kept (FrameKeeping).
std::expected<DecodedImage, std::string> decode_image_file(const std::filesystem::path& path, uint32_t max_side,
                                                           uint32_t fit_side = 0, const FrameKeeping& frames = {});

// One picture scaled by `resize` (Lanczos 3), in the layout its decoder
// delivers: RGBA 8-bit for vector and system-codec pictures, RGB 8-bit for
// RAW, the file's own for raster pictures. Animations give their first frame.
PictureResult decode_scaled(const std::filesystem::path& path, ResizeSpec resize, bool enlarge);

std::pair<uint32_t, uint32_t> fit_target_size(uint32_t width, uint32_t height, ResizeSpec resize, bool enlarge);

// The frames of an animation with the short-delay rule (under 20 ms or a zero
// denominator play as 100 ms); stops after the frame that passes 768 MiB.
std::expected<std::vector<ImageFrame>, std::string> decode_all_frames(FrameSource& source);

// How a viewer keeps the frames of a width x height animation announcing
// `declared` frames (0: not said) within a side x side box: the size each
// frame is shrunk to as it is collected, so that the frames fit in
// kAnimationByteLimit (down to kAnimationLeastKeptPixels), and the frames
// decoded at most (kAnimationWorkLimit, kAnimationFrameLimit).
struct AnimationPlan {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t most_frames = 0;
};
struct AnimationLimits {
  uint64_t work = kAnimationWorkLimit;
  uint64_t bytes = kAnimationByteLimit;
  uint64_t least_kept = kAnimationLeastKeptPixels;
  size_t frames = kAnimationFrameLimit;
};
AnimationPlan plan_animation(uint32_t width, uint32_t height, size_t declared, uint32_t side,
                             const AnimationLimits& limits = {});

struct CollectedFrames {
  std::vector<ImageFrame> frames;  // never empty
  uint32_t canvas_width = 0;
  uint32_t canvas_height = 0;
  size_t declared = 0;   // as the source announces
  bool reduced = false;  // the frames are smaller than the canvas
};
// side 0: decode_all_frames. side > 0: by plan_animation; a frame that
// changes a small part of the canvas costs that part to shrink. Stops at the
// plan's frame count and after the frame that passes 768 MiB kept.
std::expected<CollectedFrames, std::string> collect_frames(FrameSource& source, const FrameKeeping& keeping,
                                                         const AnimationLimits& limits = {});

// The still route: the picture oriented by its metadata, its format and the
// layout its codec delivers. `rgba8` asks for RGBA 8-bit pixels directly.
struct RasterDecode {
  Picture picture;
  std::optional<RasterFormat> format;
  PixelLayout file_layout = PixelLayout::Rgba8;
  // The oriented size the file declares (larger than the picture when a
  // JPEG was shrunk while decoding).
  uint32_t full_width = 0;
  uint32_t full_height = 0;
};
std::expected<RasterDecode, std::string> decode_raster_image(const std::filesystem::path& path, bool rgba8 = false);
// The same over bytes in memory, the format recognised from them first
// (an animation gives its first frame, never decoding the later ones).
std::expected<RasterDecode, std::string> decode_raster_bytes(std::span<const uint8_t> data, std::string_view extension,
                                                             bool rgba8 = false);

// The raster route over bytes in memory: animations of two or more frames,
// else the oriented still picture (the system codecs are not tried).
std::expected<DecodedImage, std::string> decode_image_bytes(std::span<const uint8_t> data, std::string_view extension,
                                                            uint32_t fit_side = 0, const FrameKeeping& frames = {});

// The lower-cased extension of the path's last component, empty for "..", a
// name without a dot or one whose only dot comes first.
std::string image_file_extension(const std::filesystem::path& path);

}  // namespace quillmoor

// Collecting the frames of an animation: the delay rule, the memory limit,
// and for a viewer the frames shrunk as they come so that neither the frames
// kept nor the decoding grow past their bounds however the file is made.
#include <algorithm>
#include <cmath>
#include <optional>

#include "pictures/image_decode.h"
#include "pictures/image_limits.h"
#include "pictures/triangle_resize.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

FrameDelay delay_of(uint32_t num, uint32_t den) {
  uint64_t ms = den == 0 ? 0 : num / den;
  if (den == 0 || ms < 20) ms = 100;
  return {ms / 1000, uint32_t(ms % 1000) * 1'000'000};
}

// Fits w x h into a side x side box as the viewer's texture limit does.
std::pair<uint64_t, uint64_t> fit_box(uint64_t w, uint64_t h, uint32_t side) {
  if (w <= side && h <= side) return {w, h};
  const double factor = std::min(double(side) / double(w), double(side) / double(h));
  const auto fit = [&](uint64_t s) { return std::clamp<uint64_t>(uint64_t(std::llround(double(s) * factor)), 1, side); };
  return {fit(w), fit(h)};
}

// The frames kept shrunk: each one is the last one with the changed part of
// the canvas shrunk again.
class ShrunkFrames {
 public:
  ShrunkFrames(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) : shrink_(sw, sh, dw, dh), sw_(sw), sh_(sh) {}

  std::vector<uint8_t> keep(const FrameView& f, const std::vector<uint8_t>* last) const {
    if (f.width != sw_ || f.height != sh_) return {};
    if (!last || !f.changed) return shrink_.shrink(f.rgba.data());
    std::vector<uint8_t> out = *last;
    shrink_.update(f.rgba.data(), out.data(), *f.changed);
    return out;
  }

 private:
  TriangleShrink shrink_;
  uint32_t sw_, sh_;
};

}  // namespace

AnimationPlan plan_animation(uint32_t width, uint32_t height, size_t declared, uint32_t side,
                             const AnimationLimits& limits) {
  const uint64_t w = std::max(width, 1u), h = std::max(height, 1u);
  AnimationPlan plan;
  plan.most_frames = size_t(std::clamp<uint64_t>(limits.work / (w * h), 1, std::max<size_t>(limits.frames, 1)));
  const uint64_t frames = declared > 0 ? std::min<uint64_t>(declared, plan.most_frames) : plan.most_frames;
  auto [kw, kh] = side > 0 ? fit_box(w, h, side) : std::pair{w, h};
  // Every frame within the memory limit, unless that takes them below the floor.
  const double fits = double(limits.bytes) / (4.0 * double(frames));
  const double target = std::max(fits, std::min(double(kw * kh), double(limits.least_kept)));
  if (double(kw * kh) > target) {
    const double f = std::sqrt(target / double(kw * kh));
    kw = std::max<uint64_t>(uint64_t(double(kw) * f), 1);
    kh = std::max<uint64_t>(uint64_t(double(kh) * f), 1);
  }
  plan.width = uint32_t(kw);
  plan.height = uint32_t(kh);
  return plan;
}

std::expected<CollectedFrames, std::string> collect_frames(FrameSource& source, const FrameKeeping& keeping,
                                                         const AnimationLimits& limits) {
  const uint32_t side = keeping.side;
  CollectedFrames out;
  out.declared = source.declared_frames();
  std::optional<AnimationPlan> plan;
  std::optional<ShrunkFrames> shrunk;
  uint64_t total = 0;
  while (total <= limits.bytes && out.frames.size() < (plan ? plan->most_frames : limits.frames)) {
    if (keeping.stopped && keeping.stopped()) return std::unexpected(std::string("stopped"));
    auto next = source.view_next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    const FrameView& f = **next;
    if (out.frames.empty()) {
      out.canvas_width = f.width;
      out.canvas_height = f.height;
      if (side > 0) {
        plan = plan_animation(f.width, f.height, out.declared, side, limits);
        if (plan->width != f.width || plan->height != f.height) shrunk.emplace(f.width, f.height, plan->width, plan->height);
      }
    }
    ImageFrame kept{{}, f.width, f.height, delay_of(f.delay_num, f.delay_den)};
    if (shrunk) {
      kept.pixels = shrunk->keep(f, out.frames.empty() ? nullptr : &out.frames.back().pixels);
      if (kept.pixels.empty()) return std::unexpected(invalid_image_text("animation"));
      kept.width = plan->width;
      kept.height = plan->height;
      out.reduced = true;
    } else {
      kept.pixels.assign(f.rgba.begin(), f.rgba.end());
    }
    total += uint64_t(kept.width) * kept.height * 4;
    out.frames.push_back(std::move(kept));
  }
  if (out.frames.empty()) return std::unexpected(tr("No image in the file.", "Aucune image dans le fichier."));
  return out;
}

std::expected<std::vector<ImageFrame>, std::string> decode_all_frames(FrameSource& source) {
  auto collected = collect_frames(source, {});
  if (!collected) return std::unexpected(collected.error());
  return std::move(collected->frames);
}

}  // namespace quillmoor

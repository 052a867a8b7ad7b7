// What a frame drew, read back from its draw lists as textured quads, so a
// test can compare drawn glyph runs with the runs the shaping gives.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <vector>

namespace qmtest {

struct Quad {
  ImVec2 min, max;  // screen rectangle
  ImVec2 uv0, uv1;  // atlas rectangle (equal corners: a plain fill)
  ImTextureID texture = nullptr;
  ImVec4 clip{};  // the command's clip rectangle
  int cmd = 0;    // index of its draw command
};

// Every rectangle drawn as two triangles (glyphs, images, plain fills).
std::vector<Quad> quads_of(const ImDrawList& list);
// The quads `draw` adds to a scratch list of the current frame at the origin.
std::vector<Quad> scratch_quads(const std::function<void(ImDrawList*)>& draw);
// The glyph quads of `run` (atlas rectangles not empty) found in `drawn`,
// all moved by one offset (within a pixel): that offset; nothing when the
// run is not drawn whole.
std::optional<ImVec2> find_run(const std::vector<Quad>& drawn, const std::vector<Quad>& run);
// Plain fills one pixel wide (a text cursor) among `drawn`, by left x.
std::vector<float> cursor_lines(const std::vector<Quad>& drawn, float min_height);

}  // namespace qmtest

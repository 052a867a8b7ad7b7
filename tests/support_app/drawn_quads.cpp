/*
 * Decodes ImGui's index and vertex buffers back into rectangles and searches them. `scratch_quads`
 * passes a throwaway list through the same decoder, so expected text and drawn text have the same
 * form. `find_run` then compares the two by atlas rectangle and relative position.
 */
#include "drawn_quads.h"

#include <imgui_internal.h>

#include <cmath>

namespace qmtest {

namespace {

bool same(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }
// Looks only at the atlas area, so images pass as well as glyphs.
bool glyph(const Quad& q) { return q.uv0.x != q.uv1.x && q.uv0.y != q.uv1.y; }

}  // namespace

std::vector<Quad> quads_of(const ImDrawList& list) {
  std::vector<Quad> out;
  for (int c = 0; c < list.CmdBuffer.Size; ++c) {
    const ImDrawCmd& cmd = list.CmdBuffer[c];
    if (cmd.UserCallback) continue;
    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
    // Moves on by one triangle after a mismatch, which finds quads behind other shapes; a match
    // skips three more indices, the quad's second triangle.
    for (unsigned k = 0; k + 6 <= cmd.ElemCount; k += 3) {
      const unsigned v = idx[k];
      if (idx[k + 1] != v + 1 || idx[k + 2] != v + 2 || idx[k + 3] != v || idx[k + 4] != v + 2 || idx[k + 5] != v + 3)
        continue;
      const ImDrawVert* vt = list.VtxBuffer.Data + cmd.VtxOffset + v;
      // A rectangle: corners a, (b.x, a.y), b, (a.x, b.y).
      if (vt[1].pos.y != vt[0].pos.y || vt[1].pos.x != vt[2].pos.x || vt[3].pos.x != vt[0].pos.x) continue;
      out.push_back({vt[0].pos, vt[2].pos, vt[0].uv, vt[2].uv, cmd.TextureId, cmd.ClipRect, c});
      k += 3;
    }
  }
  return out;
}

std::vector<Quad> scratch_quads(const std::function<void(ImDrawList*)>& draw) {
  ImDrawList list(ImGui::GetDrawListSharedData());
  // The clip rectangle and texture must be set before `draw`, as its commands take both from the
  // list's state.
  list._ResetForNewFrame();
  list.PushClipRectFullScreen();
  list.PushTextureID(ImGui::GetIO().Fonts->TexID);
  draw(&list);
  return quads_of(list);
}

// Each drawn quad with the first glyph's atlas rectangle is tried as the start. If that glyph is
// at x 10 in `run` and 110 in `drawn`, the offset is 100, and a glyph at 18 must be found between
// 117 and 119. A run without glyphs gives nothing.
std::optional<ImVec2> find_run(const std::vector<Quad>& drawn, const std::vector<Quad>& run) {
  std::vector<const Quad*> glyphs;
  for (const Quad& q : run)
    if (glyph(q)) glyphs.push_back(&q);
  if (glyphs.empty()) return std::nullopt;
  for (const Quad& d : drawn) {
    if (!same(d.uv0, glyphs[0]->uv0) || !same(d.uv1, glyphs[0]->uv1)) continue;
    const ImVec2 off(d.min.x - glyphs[0]->min.x, d.min.y - glyphs[0]->min.y);
    bool all = true;
    for (const Quad* g : glyphs) {
      bool found = false;
      for (const Quad& o : drawn)
        found = found || (same(o.uv0, g->uv0) && same(o.uv1, g->uv1) && std::fabs(o.min.x - g->min.x - off.x) <= 1 &&
                          std::fabs(o.min.y - g->min.y - off.y) <= 1);
      all = all && found;
    }
    if (all) return off;
  }
  return std::nullopt;
}

// The positions come in drawing order, unsorted.
std::vector<float> cursor_lines(const std::vector<Quad>& drawn, float min_height) {
  std::vector<float> out;
  for (const Quad& q : drawn)
    if (!glyph(q) && std::fabs(q.max.x - q.min.x - 1) < 0.01f && q.max.y - q.min.y >= min_height) out.push_back(q.min.x);
  return out;
}

}  // namespace qmtest

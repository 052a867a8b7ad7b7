#include "frame_audit.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "app/kit/text_field.h"
#include "drawn_quads.h"

namespace qmtest {

namespace {

using UvKey = std::pair<float, float>;

// The atlas's glyphs by each corner of their atlas rectangle: a glyph that
// clipping cut keeps at least one of its own corners.
struct GlyphCorners {
  std::map<UvKey, const ImFontGlyph*> top_left, bottom_right, top_right, bottom_left;

  GlyphCorners() {
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
      for (const ImFontGlyph& g : font->Glyphs) {
        if (!g.Visible) continue;
        top_left.emplace(UvKey{g.U0, g.V0}, &g);
        bottom_right.emplace(UvKey{g.U1, g.V1}, &g);
        top_right.emplace(UvKey{g.U1, g.V0}, &g);
        bottom_left.emplace(UvKey{g.U0, g.V1}, &g);
      }
  }
  static const ImFontGlyph* find(const std::map<UvKey, const ImFontGlyph*>& m, float u, float v) {
    auto it = m.find(UvKey{u, v});
    return it == m.end() ? nullptr : it->second;
  }
  // The glyph a quad with atlas corners (u0, v0), (u1, v1) shows.
  const ImFontGlyph* of(ImVec2 uv0, ImVec2 uv1) const {
    if (auto g = find(top_left, uv0.x, uv0.y)) return g;
    if (auto g = find(bottom_right, uv1.x, uv1.y)) return g;
    if (auto g = find(top_right, uv1.x, uv0.y)) return g;
    if (auto g = find(bottom_left, uv0.x, uv1.y)) return g;
    return nullptr;
  }
};

bool near(float a, float b) { return std::fabs(a - b) <= 1.5f; }

// A cut at `edge` along one axis is the scrolling edge of the window or of
// one of its parents that scrolls that way: the rest is a scroll away.
bool scroll_edge(const ImGuiWindow* w, bool vertical, float edge) {
  for (; w; w = w->ParentWindow) {
    const float most = vertical ? w->ScrollMax.y : w->ScrollMax.x;
    const float lo = vertical ? w->InnerClipRect.Min.y : w->InnerClipRect.Min.x;
    const float hi = vertical ? w->InnerClipRect.Max.y : w->InnerClipRect.Max.x;
    if (most > 0.5f && (near(edge, lo) || near(edge, hi))) return true;
    if (!(w->Flags & ImGuiWindowFlags_ChildWindow)) break;
  }
  return false;
}

float overlap(float a0, float a1, float b0, float b1) { return std::min(a1, b1) - std::max(a0, b0); }

std::string utf8(ImWchar c) {
  char buf[8] = {};
  ImTextCharToUtf8(buf, c);
  return buf;
}

bool tooltip_or_popup(const ImGuiWindow& w) {
  return (w.Flags & (ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup)) != 0;
}

}  // namespace

std::vector<DrawnGlyph> drawn_glyphs(const ImGuiWindow& window) {
  const GlyphCorners corners;
  const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
  std::vector<DrawnGlyph> out;
  int run = 0, last_cmd = -1;
  bool gap = true;
  for (const Quad& q : quads_of(*window.DrawList)) {
    const bool textured = q.uv0.x != q.uv1.x && q.uv0.y != q.uv1.y;
    const ImFontGlyph* g = textured && q.texture == atlas ? corners.of(q.uv0, q.uv1) : nullptr;
    if (!g) {
      gap = true;
      continue;
    }
    DrawnGlyph d;
    d.code = static_cast<ImWchar>(g->Codepoint);
    d.min = ImVec2(std::max(q.min.x, q.clip.x), std::max(q.min.y, q.clip.y));
    d.max = ImVec2(std::min(q.max.x, q.clip.z), std::min(q.max.y, q.clip.w));
    if (d.max.x - d.min.x < 0.01f || d.max.y - d.min.y < 0.01f) continue;  // clipped away whole
    // What clipping took from each side, in pixels: by the scissor
    // rectangle, or by ImGui's own fine clipping (the atlas rectangle then
    // shrinks with the quad). A pixel or less (a glyph's overhang past its
    // advance) is not a cut a reader sees.
    const float per_u = (q.max.x - q.min.x) / (q.uv1.x - q.uv0.x), per_v = (q.max.y - q.min.y) / (q.uv1.y - q.uv0.y);
    const float left = (d.min.x - q.min.x) + (q.uv0.x - g->U0) * per_u;
    const float right = (q.max.x - d.max.x) + (g->U1 - q.uv1.x) * per_u;
    const float top = (d.min.y - q.min.y) + (q.uv0.y - g->V0) * per_v;
    const float bottom = (q.max.y - d.max.y) + (g->V1 - q.uv1.y) * per_v;
    constexpr float kSeen = 1.0f;
    if (left > kSeen && !scroll_edge(&window, false, d.min.x)) d.cut_sides += "left ";
    if (right > kSeen && !scroll_edge(&window, false, d.max.x)) d.cut_sides += "right ";
    if (top > kSeen && !scroll_edge(&window, true, d.min.y)) d.cut_sides += "top ";
    if (bottom > kSeen && !scroll_edge(&window, true, d.max.y)) d.cut_sides += "bottom ";
    d.cut = !d.cut_sides.empty();
    if (!out.empty() && !gap && q.cmd == last_cmd) {
      const DrawnGlyph& prev = out.back();
      const bool same_line = overlap(prev.min.y, prev.max.y, d.min.y, d.max.y) > 0;
      const bool onwards = d.min.x >= prev.min.x - 0.5f && d.min.x - prev.max.x < 3 * (prev.max.y - prev.min.y) + 4;
      if (!same_line || !onwards) ++run;
    } else {
      ++run;
    }
    d.run = run;
    gap = false;
    last_cmd = q.cmd;
    out.push_back(d);
  }
  return out;
}

std::vector<std::string> drawn_texts(const std::vector<DrawnGlyph>& glyphs) {
  std::vector<std::string> out;
  int run = -1;
  float prev_right = 0;
  for (const DrawnGlyph& g : glyphs) {
    if (g.run != run) {
      out.emplace_back();
      run = g.run;
    } else if (g.min.x - prev_right > 0.2f * (g.max.y - g.min.y)) {
      out.back() += ' ';  // spaces are not drawn
    }
    prev_right = g.max.x;
    out.back() += utf8(g.code);
  }
  return out;
}

std::vector<std::string> audit_frame(const std::function<bool(const ImGuiWindow&)>& wanted) {
  std::vector<std::string> faults;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
  const std::vector<std::pair<ImVec2, ImVec2>> fields = quillmoor::kit_text_field_frames();
  for (ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active || w->Hidden || !w->RootWindow || tooltip_or_popup(*w->RootWindow)) continue;
    if (!wanted(*w->RootWindow)) continue;
    const std::string name = w->Name;
    const bool child = (w->Flags & ImGuiWindowFlags_ChildWindow) != 0;
    if (!child) {
      if (w->Pos.x < -0.5f || w->Pos.y < -0.5f || w->Pos.x + w->Size.x > display.x + 0.5f ||
          w->Pos.y + w->Size.y > display.y + 0.5f)
        faults.push_back(name + ": not inside the main window");
      if (w->ScrollMax.y > 0.5f)
        faults.push_back(name + ": the window itself scrolls (its title row leaves the view) by " +
                         std::to_string(int(w->ScrollMax.y)) + " px");
      if (w->ScrollMax.x > 0.5f)
        faults.push_back(name + ": the window itself scrolls sideways by " + std::to_string(int(w->ScrollMax.x)) + " px");
    } else {
      if (w->ScrollMax.x > 0.5f && !w->ScrollbarX)
        faults.push_back(name + ": laid out past its right edge with no way to scroll there");
      if (w->ScrollMax.y > 0.5f && !w->ScrollbarY && (w->Flags & ImGuiWindowFlags_NoScrollWithMouse))
        faults.push_back(name + ": laid out below its bottom with no way to scroll there");
      // A part that scrolls shows enough of what it holds to be read there.
      if (const float lines = 3 * w->CalcFontSize(); w->ScrollbarY && w->InnerRect.GetHeight() < lines - 0.5f)
        faults.push_back(name + ": scrolls in a strip " + std::to_string(int(w->InnerRect.GetHeight())) +
                         " px high, less than three lines");
      // A child is whole inside its parent, or the parent scrolls to it.
      const ImGuiWindow* parent = w->ParentWindow;
      if (parent) {
        const ImRect inside = parent->InnerRect;
        const ImRect r = w->Rect();
        if (parent->ScrollMax.x <= 0.5f && (r.Min.x < inside.Min.x - 1 || r.Max.x > inside.Max.x + 1))
          faults.push_back(name + ": lies past its window's side");
        if (parent->ScrollMax.y <= 0.5f && (r.Min.y < inside.Min.y - 1 || r.Max.y > inside.Max.y + 1))
          faults.push_back(name + ": lies past its window's top or bottom");
      }
    }
    if (!child && w->ContentSize.x > w->ContentRegionRect.GetWidth() + 1)
      faults.push_back(name + ": laid out past its right edge");

    const std::vector<DrawnGlyph> glyphs = drawn_glyphs(*w);
    const std::vector<std::string> texts = drawn_texts(glyphs);
    auto text_of = [&](int run) {
      // Runs are numbered from 1 in order, one text each.
      int index = 0, seen = -1;
      for (const DrawnGlyph& g : glyphs) {
        if (g.run != seen) {
          seen = g.run;
          if (g.run == run) return texts[static_cast<size_t>(index)];
          ++index;
        }
      }
      return std::string();
    };
    // A text field's text scrolls inside it with the caret.
    auto in_field = [&](const DrawnGlyph& g) {
      const ImVec2 c((g.min.x + g.max.x) / 2, (g.min.y + g.max.y) / 2);
      for (const auto& [lo, hi] : fields)
        if (c.x >= lo.x && c.x <= hi.x && c.y >= lo.y && c.y <= hi.y) return true;
      return false;
    };
    std::map<int, std::string> cut_runs;  // each cut text and the side it is cut at
    for (const DrawnGlyph& g : glyphs)
      if (g.cut && !in_field(g)) cut_runs.emplace(g.run, g.cut_sides);
    for (const auto& [run, sides] : cut_runs)
      faults.push_back(name + ": text cut without \"…\" (" + sides + "side): \"" + text_of(run) + "\"");
    // Glyphs of different texts over each other.
    std::vector<const DrawnGlyph*> by_x;
    for (const DrawnGlyph& g : glyphs) by_x.push_back(&g);
    std::sort(by_x.begin(), by_x.end(), [](const DrawnGlyph* a, const DrawnGlyph* b) { return a->min.x < b->min.x; });
    std::set<std::pair<int, int>> over;
    for (size_t i = 0; i < by_x.size(); ++i)
      for (size_t j = i + 1; j < by_x.size() && by_x[j]->min.x < by_x[i]->max.x; ++j) {
        const DrawnGlyph &a = *by_x[i], &b = *by_x[j];
        if (a.run == b.run) continue;
        if (overlap(a.min.x, a.max.x, b.min.x, b.max.x) > 1.5f && overlap(a.min.y, a.max.y, b.min.y, b.max.y) > 1.5f)
          over.insert({std::min(a.run, b.run), std::max(a.run, b.run)});
      }
    for (const auto& [a, b] : over)
      faults.push_back(name + ": text \"" + text_of(a) + "\" drawn over \"" + text_of(b) + "\"");
    // Glyphs over an icon (a small picture of a texture of its own).
    std::set<int> over_icon;
    for (const Quad& q : quads_of(*w->DrawList)) {
      if (q.texture == atlas || q.uv0.x == q.uv1.x || q.uv0.y == q.uv1.y) continue;
      if (q.max.x - q.min.x > 96 || q.max.y - q.min.y > 96) continue;  // a picture, not an icon
      const ImVec2 lo(std::max(q.min.x, q.clip.x), std::max(q.min.y, q.clip.y));
      const ImVec2 hi(std::min(q.max.x, q.clip.z), std::min(q.max.y, q.clip.w));
      for (const DrawnGlyph& g : glyphs)
        if (overlap(g.min.x, g.max.x, lo.x, hi.x) > 1.5f && overlap(g.min.y, g.max.y, lo.y, hi.y) > 1.5f)
          over_icon.insert(g.run);
    }
    for (int run : over_icon) faults.push_back(name + ": text \"" + text_of(run) + "\" drawn over an icon");
  }
  return faults;
}

}  // namespace qmtest

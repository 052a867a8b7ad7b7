#include "frame_colours.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "submitted_items.h"

namespace qmtest {

namespace {

struct Rgb {
  float r = 0, g = 0, b = 0;
};

Rgb rgb_of(ImU32 c) {
  return {float((c >> IM_COL32_R_SHIFT) & 0xFF) / 255, float((c >> IM_COL32_G_SHIFT) & 0xFF) / 255,
          float((c >> IM_COL32_B_SHIFT) & 0xFF) / 255};
}
float alpha_of(ImU32 c) { return float((c >> IM_COL32_A_SHIFT) & 0xFF) / 255; }

Rgb over(Rgb under, ImU32 c) {
  const Rgb top = rgb_of(c);
  const float a = alpha_of(c);
  return {under.r + (top.r - under.r) * a, under.g + (top.g - under.g) * a, under.b + (top.b - under.b) * a};
}

float luminance(Rgb c) {
  auto lin = [](float v) { return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
  return 0.2126f * lin(c.r) + 0.7152f * lin(c.g) + 0.0722f * lin(c.b);
}

float ratio(Rgb a, Rgb b) {
  const float la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

ImU32 packed(Rgb c) { return IM_COL32(int(c.r * 255 + 0.5f), int(c.g * 255 + 0.5f), int(c.b * 255 + 0.5f), 255); }

// One triangle of a fill (no texture but the atlas's white pixel), one colour.
struct Fill {
  ImVec2 a, b, c;
  ImRect box;
  ImU32 colour;
};

// A glyph as drawn: its middle, its colour, and where in its list it lies.
struct Glyph {
  ImVec2 mid;
  float height;
  ImWchar code;
  ImU32 colour;
  size_t fills_before;  // how many fills of its own list lie beneath it
};

float side(ImVec2 p, ImVec2 a, ImVec2 b) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }
bool inside(const Fill& f, ImVec2 p) {
  if (!f.box.Contains(p)) return false;
  const float d1 = side(p, f.a, f.b), d2 = side(p, f.b, f.c), d3 = side(p, f.c, f.a);
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

// The atlas's glyphs by the top left corner of their atlas rectangle; a
// glyph ImGui's fine clipping cut is found by a search of them all.
struct Glyphs {
  std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
  Glyphs() {
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
      for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible) by_corner.emplace(std::pair{g.U0, g.V0}, &g);
  }
  const ImFontGlyph* at(ImVec2 uv0, ImVec2 uv1) const {
    if (auto it = by_corner.find({uv0.x, uv0.y}); it != by_corner.end()) return it->second;
    const ImVec2 mid((uv0.x + uv1.x) / 2, (uv0.y + uv1.y) / 2);
    for (const auto& [corner, g] : by_corner)
      if (mid.x >= g->U0 && mid.x <= g->U1 && mid.y >= g->V0 && mid.y <= g->V1) return g;
    return nullptr;
  }
};

// The fills and glyphs of one draw list, in drawing order.
void read_list(const ImDrawList& list, std::vector<Fill>& fills, std::vector<Glyph>* glyphs, const Glyphs& atlas_glyphs) {
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.UserCallback) continue;
    const ImRect clip(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
    const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
    for (unsigned k = 0; k + 3 <= cmd.ElemCount; k += 3) {
      const ImDrawVert &a = vtx[idx[k]], &b = vtx[idx[k + 1]], &c = vtx[idx[k + 2]];
      const bool plain = a.uv.x == white.x && a.uv.y == white.y && b.uv.x == white.x && c.uv.x == white.x;
      if (plain || cmd.TextureId != atlas) {
        if (!plain || a.col != b.col || a.col != c.col || alpha_of(a.col) == 0) continue;
        ImRect box(ImMin(ImMin(a.pos, b.pos), c.pos), ImMax(ImMax(a.pos, b.pos), c.pos));
        box.ClipWithFull(clip);
        if (box.GetWidth() <= 0 || box.GetHeight() <= 0) continue;
        fills.push_back({a.pos, b.pos, c.pos, box, a.col});
        continue;
      }
      // A glyph quad's first triangle: corners top left, top right, bottom right.
      if (!glyphs || k + 6 > cmd.ElemCount || idx[k + 3] != idx[k]) continue;
      const ImVec2 lo = a.pos, hi = c.pos;
      ImRect shown(lo, hi);
      shown.ClipWithFull(clip);
      if (shown.GetWidth() < 1 || shown.GetHeight() < 1) continue;
      const ImFontGlyph* g = atlas_glyphs.at(a.uv, c.uv);
      if (!g) continue;
      glyphs->push_back({shown.GetCenter(), hi.y - lo.y, ImWchar(g->Codepoint), a.col, fills.size()});
      k += 3;
    }
  }
}

unsigned hex(ImU32 c) {
  return ((c >> IM_COL32_R_SHIFT) & 0xFF) << 16 | ((c >> IM_COL32_G_SHIFT) & 0xFF) << 8 | ((c >> IM_COL32_B_SHIFT) & 0xFF);
}

std::string utf8(ImWchar c) {
  char buf[8] = {};
  ImTextCharToUtf8(buf, c);
  return buf;
}

bool tooltip(const ImGuiWindow& w) { return (w.Flags & ImGuiWindowFlags_Tooltip) != 0; }

}  // namespace

float contrast_ratio(unsigned a, unsigned b) { return ratio(rgb_of(a), rgb_of(b)); }

std::vector<std::string> unreadable_texts(const std::function<bool(const ImGuiWindow&)>& wanted, float least) {
  std::vector<std::string> faults;
  const Glyphs atlas_glyphs;
  for (ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active || w->Hidden || !w->RootWindow || !wanted(*w->RootWindow)) continue;
    // Beneath: every parent's whole list (drawn first), then this one's.
    std::vector<const ImGuiWindow*> chain;
    for (const ImGuiWindow* p = w->ParentWindow; p && (w->Flags & ImGuiWindowFlags_ChildWindow); p = p->ParentWindow) {
      chain.push_back(p);
      if (!(p->Flags & ImGuiWindowFlags_ChildWindow)) break;
    }
    std::vector<Fill> under;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) read_list(*(*it)->DrawList, under, nullptr, atlas_glyphs);
    std::vector<Glyph> glyphs;
    read_list(*w->DrawList, under, &glyphs, atlas_glyphs);
    // Each unreadable text once: its line, its colour, what it is on.
    std::map<std::tuple<int, ImU32, ImU32>, std::string> bad;
    std::map<std::tuple<int, ImU32, ImU32>, float> worst;
    // A disabled control is dimmed on purpose: it asks nothing of a reader.
    std::vector<ImRect> disabled;
    for (const SubmittedItem& item : submitted_items())
      if (item.disabled && item.window == w) disabled.push_back(item.rect);
    for (const Glyph& g : glyphs) {
      if (std::any_of(disabled.begin(), disabled.end(), [&](const ImRect& r) { return r.Contains(g.mid); })) continue;
      Rgb beneath{0, 0, 0};
      for (size_t i = 0; i < g.fills_before; ++i)
        if (inside(under[i], g.mid)) beneath = over(beneath, under[i].colour);
      const Rgb text = over(beneath, g.colour);
      const float r = ratio(text, beneath);
      if (r >= least) continue;
      const auto key = std::make_tuple(int(g.mid.y / std::max(g.height, 1.0f)), packed(text), packed(beneath));
      bad[key] += utf8(g.code);
      worst[key] = r;
    }
    for (const auto& [key, text] : bad)
      faults.push_back(fmt::format("{}: \"{}\" in #{:06X} on #{:06X}, contrast {:.2f}", w->Name, text,
                                   hex(std::get<1>(key)), hex(std::get<2>(key)), worst[key]));
  }
  return faults;
}

std::vector<std::string> lists_without_height(const std::function<bool(const ImGuiWindow&)>& wanted) {
  std::vector<std::string> faults;
  for (ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active || w->Hidden || !w->RootWindow || tooltip(*w->RootWindow) || !wanted(*w->RootWindow)) continue;
    if (!(w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
    // A part with something in it shows three lines of it (or all of it
    // when it holds less) where it lies, without its window being scrolled
    // to it: what its parents' views leave of it counts.
    ImRect view = w->InnerRect;
    for (const ImGuiWindow* p = w->ParentWindow; p; p = p->ParentWindow) {
      view.ClipWithFull(p->InnerClipRect);
      if (!(p->Flags & ImGuiWindowFlags_ChildWindow)) break;
    }
    const float shown = std::max(view.GetHeight(), 0.0f);
    const float need = std::min(3 * w->CalcFontSize(), w->ContentSize.y);
    if (w->ContentSize.y > 0.5f && shown < need - 2)
      faults.push_back(fmt::format("{}: holds {:.0f} px but shows {:.0f} px of it, less than three lines", w->Name,
                                   w->ContentSize.y, shown));
  }
  return faults;
}

}  // namespace qmtest

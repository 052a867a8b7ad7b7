// The scrolling column of pages: sheets, rendered images and match
// highlights; the render pass after it asks for what the view needs.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/kit/fonts.h"
#include "app/pdf_window/pdf_window_draw.h"
#include "pdf_viewer/pdf_viewer_keys.h"

namespace quillmoor {

namespace {

// All three are translucent: the highlights are painted over the page image and its text must show
// through.
constexpr ImU32 kShadow = IM_COL32(0, 0, 0, 40);
constexpr ImU32 kCurrentMatch = IM_COL32(255, 140, 0, 110);
constexpr ImU32 kOtherMatch = IM_COL32(255, 220, 0, 90);

// Paints the visible pages of the content and lists them. The layout is in
// points; `z` (the interface zoom) turns a point into pixels on screen.
void pdf_page_view(const PdfViewer& v, const PdfPageTops& tops, ImVec2 origin, float view_top, float view_bottom,
                   float width, float z, std::vector<uint64_t>& visible) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // A page is drawn only if it has both a size and a top, as both lists are indexed below.
  const size_t n = std::min(v.page_sizes.size(), tops.tops.size());
  for (size_t i = 0; i < n; ++i) {
    const float dw = v.page_sizes[i][0] * v.zoom, dh = v.page_sizes[i][1] * v.zoom;
    const float top = tops.tops[i];
    // With a view from 1000 to 1600, a page from 200 to 992 is skipped and one starting at 1008 is
    // drawn. Skipped pages are not listed, so no render is asked for them.
    if (view_top > top + dh || top > view_bottom) continue;
    visible.push_back(i);
    // Centres the page but keeps 16 points at its left: a 600 point page in 800 starts at 100.
    const float x = std::max((width - dw) * 0.5f, 16.0f);
    const ImVec2 a(origin.x + x * z, origin.y + top * z), b(a.x + dw * z, a.y + dh * z);
    dl->AddRectFilled(ImVec2(a.x - z, a.y - z), ImVec2(b.x + z, b.y + z), kShadow);
    dl->AddRectFilled(a, b, IM_COL32_WHITE);
    // Until a page has a texture, its white sheet stands in for it.
    if (auto t = v.textures.find(i); t != v.textures.end())
      dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t->second.texture)), a, b);
    const float ph = v.page_sizes[i][1];
    for (size_t m = 0; m < v.matches.size(); ++m) {
      const PdfMatch& match = v.matches[m];
      if (match.page != i) continue;
      const ImU32 colour = m == v.current_match ? kCurrentMatch : kOtherMatch;
      for (const PdfMatchRect& r : match.rects) {
        const float l = std::min(r.left, r.right), rr = std::max(r.left, r.right);
        // Match rectangles measure y upwards from the page's bottom, the screen downwards. On a
        // page 792 high, edges at 720 and 708 become 72 and 84. The min and max accept edges given
        // in either order.
        const float t = ph - std::max(r.top, r.bottom), bo = ph - std::min(r.top, r.bottom);
        dl->AddRectFilled(ImVec2(a.x + (l * v.zoom - 1) * z, a.y + (t * v.zoom - 1) * z),
                          ImVec2(a.x + (rr * v.zoom + 1) * z, a.y + (bo * v.zoom + 1) * z), colour, z);
      }
    }
  }
}

}  // namespace

// Returns a factor for the zoom, 1 meaning no change. One wheel step gives 1.1 and two give 1.21;
// the same steps back cancel them.
float input_zoom_delta() {
  const ImGuiIO& io = ImGui::GetIO();
  if (!io.KeyCtrl || std::abs(io.MouseWheel) < 0.01f) return 1.0f;
  return std::pow(1.1f, io.MouseWheel);
}

// The order matters: refit, wheel and keys act first, then the page tops and the scroll request
// are read, so the drawing uses this frame's zoom.
void pdf_page_area(PdfViewer& v, ImVec2 min, ImVec2 max, bool keys_active, const ViewerBodyInputs& in) {
  // The viewer lays pages out in points (its zoom is points per page unit);
  // the screen is in pixels, `z` of them to the point.
  const float z = ui_zoom();
  const float w_px = std::max(0.0f, max.x - min.x), h_px = std::max(0.0f, max.y - min.y);
  const float w = w_px / z, h = h_px / z;
  v.refit(w, h);
  const float f = input_zoom_delta();
  if (std::abs(f - 1) > 0.001f && ImGui::IsMouseHoveringRect(min, max)) v.set_zoom(v.zoom * f, ZoomMode::Custom);
  if (keys_active && !ImGui::GetIO().WantTextInput) {
    const auto [down, up] = pdf_scroll_keys(in.presses);
    v.apply_scroll_keys(down, up, h);
  }
  const PdfPageTops tops = v.page_tops();
  const std::optional<float> request = v.take_scroll_request(h);
  // The -1 leaves the horizontal scroll alone. The call applies to the next window, so it must
  // precede BeginChild.
  if (request) ImGui::SetNextWindowScroll(ImVec2(-1.0f, *request * z));
  ImGui::SetCursorScreenPos(min);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  ImGuiWindowFlags flags = ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoNav;
  if (ImGui::GetIO().KeyCtrl) flags |= ImGuiWindowFlags_NoScrollWithMouse;  // Ctrl + wheel zooms
  // ImGui keeps the scroll by window ID, so each doc_id has its own.
  const std::string id = "pdf_scroll" + std::to_string(v.doc_id);
  std::vector<uint64_t> visible;
  float scroll = v.scroll_y;
  if (ImGui::BeginChild(id.c_str(), ImVec2(w_px, h_px), false, flags)) {
    float widest = 1;
    for (const auto& s : v.page_sizes) widest = std::max(widest, s[0]);
    // 16 points on each side of the widest page, but never less than the visible width, so narrow
    // pages can be centred.
    const float content_w = std::max(widest * v.zoom + 32, ImGui::GetContentRegionAvail().x / z);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Reserves the whole column, so the scrollbars also cover pages that are not drawn.
    ImGui::Dummy(ImVec2(content_w * z, tops.total * z));
    scroll = ImGui::GetScrollY() / z;
    pdf_page_view(v, tops, origin, scroll, scroll + h, content_w, z, visible);
  }
  // Needed even when BeginChild returns false.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  v.update_current_page(scroll, h);
  // Pixels per point times framebuffer pixels per screen unit: zoom 1.5 on a scale of 2 asks for
  // 3.
  if (!visible.empty()) v.render_pass(visible, z * ImGui::GetIO().DisplayFramebufferScale.x, v.max_texture_side());
}

}  // namespace quillmoor

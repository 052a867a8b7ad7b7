/*
 * Draws one frame of the PDF window and hands back at most one action for the host. Engine replies
 * are drained first, then keys are applied, and only then is anything drawn, so a state reached
 * during this frame is the one shown. The header row reports its bottom edge and the body below it
 * depends on which alternative v.state holds. The action slot is shared by replies, keys and
 * header, and a later writer replaces an earlier one.
 */
#include "app/pdf_window/pdf_viewer_window.h"

#include <algorithm>

#include "app/kit/fit_text.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/pdf_window/pdf_window_draw.h"
#include "pdf_viewer/pdf_viewer_keys.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

// Keeps a 20 pixel margin on each side: an area 600 wide wraps at 560, and text 200 wide starts
// 200 from the left edge. In a very narrow area the wrap stays at 50 and the left margin wins over
// centring.
void pdf_centred_text(ImVec2 min, ImVec2 max, float size, Color32 colour, const std::string& text) {
  ImFont* font = kit_font(FontFamily::GeistSansMedium, size);
  const float px = font ? font->FontSize : size;
  const float wrap = std::max(50.0f, max.x - min.x - 40);
  const ImVec2 extent = font ? font->CalcTextSizeA(px, FLT_MAX, wrap, text.c_str()) : ImVec2(0, 0);
  const ImVec2 at(std::max(min.x + 20, (min.x + max.x - extent.x) / 2), (min.y + max.y - extent.y) / 2);
  ImGui::GetWindowDrawList()->AddText(font, px, at, to_u32(colour), text.c_str(), nullptr, wrap);
}

// What the engine could not open (pages past the most shown, pages that
// could not be unpacked): one line above the pages, whole in a tooltip when
// cut. Returns where the pages start.
float pdf_notice_row(const std::string& notice, const ThemePalette& p, ImVec2 min, ImVec2 max) {
  const float z = ui_zoom();
  ImFont* font = text_style_font(TextStyle::Body);
  if (!font) font = ImGui::GetFont();
  const float line = kit_text_size(font, "Ag").y;
  const float height = IM_ROUND(line + 10 * z);
  const ImVec2 band_max(max.x, min.y + height);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(min, band_max, to_u32(p.panel));
  // Painted over the bottom of the panel fill, and at least one pixel thick so that it does not
  // vanish at a small zoom.
  list->AddRectFilled(ImVec2(min.x, band_max.y - std::max(1.0f, z)), band_max, to_u32(p.border));
  const float icon_px = 14 * z;
  draw_icon_at(list, lucide_icon("triangle-alert", 14, p.warning),
               ImVec2(IM_ROUND(min.x + 10 * z), IM_ROUND(min.y + (height - icon_px) / 2)), icon_px);
  const ImVec2 text_at(IM_ROUND(min.x + 10 * z + icon_px + 8 * z), IM_ROUND(min.y + (height - line) / 2));
  // fit_text takes no font argument, so the font the text is drawn with is made current around the
  // call.
  ImGui::PushFont(font);
  const FittedText fitted = fit_text(notice, std::max(max.x - 10 * z - text_at.x, 1.0f));
  ImGui::PopFont();
  kit_add_text(list, font, text_at, to_u32(p.text), fitted.text);
  // The row is painted straight into the draw list and is no ImGui item, hence the test on the
  // window and the rectangle.
  tooltip_when_cut(fitted, notice, ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(min, band_max));
  return band_max.y;
}

}  // namespace

Color32 pdf_backdrop_colour(bool dark) { return dark ? rgb(0x08090D) : rgb(0xD9D7D0); }

std::optional<ViewerAction> show_pdf_viewer_window(PdfViewer& v, const ViewerBodyInputs& in) {
  std::optional<ViewerAction> action;
  const bool dark = style_is_dark(ImGui::GetStyle());
  const ThemePalette p = ThemePalette::for_dark_mode(dark);
  PdfDrainResult drained = v.drain_replies(v.max_texture_side());
  if (drained.clipboard) ImGui::SetClipboardText(drained.clipboard->c_str());
  if (drained.action) action = std::move(drained.action);

  if (in.keys_active) {
    // An action from the keys replaces one from the replies; a key that gives none leaves it in
    // place.
    if (auto keyed = v.apply_keys(pdf_viewer_keys(in.presses))) action = std::move(keyed);
  }
  const float body_top = pdf_header_row(v, p, in.min, in.max, action, in.shown, in.window_has_keyboard);
  const ImVec2 body_min(in.min.x, body_top), body_max = in.max;
  ImGui::GetWindowDrawList()->AddRectFilled(body_min, body_max, to_u32(pdf_backdrop_colour(dark)));

  if (std::holds_alternative<pdf_state::Opening>(v.state)) {
    pdf_centred_text(body_min, body_max, 14, p.muted, tr("Opening...", "Ouverture..."));
  } else if (auto* need = std::get_if<pdf_state::NeedsPassword>(&v.state)) {
    const float w = 320 * ui_zoom(), h = 120 * ui_zoom();
    ImGui::SetCursorScreenPos(ImVec2((body_min.x + body_max.x - w) / 2, (body_min.y + body_max.y - h) / 2));
    std::optional<std::string> submitted;
    // EndChild is due whatever BeginChild returns, so only the prompt sits under the condition.
    if (ImGui::BeginChild("pdf_password", ImVec2(w, h), false, ImGuiWindowFlags_NoScrollbar))
      submitted = pdf_password_prompt(p, need->wrong_password, need->password);
    ImGui::EndChild();
    // `need` points into v.state, so nothing reads it once the engine has been started again.
    if (submitted) v.start_engine(std::move(submitted));
  } else if (auto* failed = std::get_if<pdf_state::Failed>(&v.state)) {
    pdf_centred_text(body_min, body_max, 13, p.danger,
                     std::string(tr("Cannot open the PDF: ", "Impossible d'ouvrir le PDF : ")) + failed->message);
  } else {
    ImVec2 pages_min = body_min;
    if (v.notice) pages_min.y = pdf_notice_row(*v.notice, p, body_min, body_max);
    pdf_page_area(v, pages_min, body_max, in.keys_active, in);
  }
  return action;
}

ViewerBody pdf_viewer_body() {
  return [](ViewerContent& content, const ViewerBodyInputs& in) -> std::optional<ViewerAction> {
    // Content of another type gives a null pointer here: nothing is drawn and no action is
    // returned.
    auto* viewer = dynamic_cast<PdfViewer*>(&content);
    if (!viewer) return std::nullopt;
    return show_pdf_viewer_window(*viewer, in);
  };
}

}  // namespace quillmoor

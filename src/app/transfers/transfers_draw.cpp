/*
 * Small drawing and layout helpers shared by the views of the queue and the journal. Widgets
 * return their click or edit to the caller and report their rectangle to the Recorder; they change
 * no operation. The layout helpers rely on ImGui's last item and cursor, so the order of calls
 * matters: text_button_width measures, flow decides on the line, then the item is drawn. The text
 * helpers build the captions for waiting and speed.
 */
#include "app/transfers/transfers_draw.h"

#include <fmt/format.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>

#include <imgui_internal.h>
#include <vector>

#include "app/kit/fit_text.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "text/lang.h"
#include "text/text_format.h"
#include "app/kit/text_field.h"

namespace quillmoor::transfers_draw {

float zoom() { return ui_zoom(); }

// The rounded background needs the size of the caption, so the content is drawn first on the upper
// channel and the background is then added on the lower one.
void pill(Color32 fill, std::optional<std::string_view> icon_name, Color32 colour, std::string_view caption) {
  const float z = zoom();
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImDrawListSplitter splitter;
  splitter.Split(list, 2);
  splitter.SetCurrentChannel(list, 1);
  // Without spacing the pill is exactly its content plus 7 * z on each side, which progress_rows
  // counts on when it reserves room.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(7 * z, 1 * z));
  ImGui::SameLine();
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 1 * z));
  icon_caption_row(icon_name, colour, caption);
  ImGui::Dummy(ImVec2(0, 1 * z));
  ImGui::EndGroup();
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(7 * z, 1 * z));
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  splitter.SetCurrentChannel(list, 0);
  list->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), to_u32(fill), 9 * z);
  splitter.Merge(list);
}

// The icon's name is also the recorded name, so a button that switches from "pause" to "play" is
// recorded under another name.
bool frameless_icon(const ThemePalette& p, std::string_view icon_name, uint64_t id, const Recorder& rec) {
  ButtonLook look;
  look.icon = icon_name;
  look.icon_size = 13;
  look.icon_tint = p.muted;
  look.frame = false;
  look.fill = p.surface;
  look.min_size = ImVec2(20, 20);
  Response r = kit_button(look, icon_name);
  rec.add(id, icon_name, r);
  return r.clicked;
}

bool text_button(const ThemePalette& p, std::string_view label, std::string_view name, uint64_t id,
                 const Recorder& rec) {
  Response r = secondary_button(p, label);
  rec.add(id, name, r);
  return r.clicked;
}

// The result is an index into icons as passed, not a position on screen. With {"x", "a", "b"} the
// drawing order is b, a, x, and a click on the rightmost returns 0. An empty list draws nothing
// and returns no value.
std::optional<size_t> right_icon_buttons(const ThemePalette& p, std::initializer_list<std::string_view> icons,
                                         float right, uint64_t id, const Recorder& rec) {
  const float z = zoom();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const size_t n = icons.size();
  const float width = static_cast<float>(n) * 20 * z + static_cast<float>(n ? n - 1 : 0) * spacing;
  ImGui::SameLine();
  // At zoom 1, three icons with spacing 8 are 3 * 20 + 2 * 8 = 76 wide: with right at 600 they
  // start at 524. If the line is already past that point they follow it instead.
  const float start = std::max(ImGui::GetCursorScreenPos().x, right - width);
  std::vector<std::string_view> names(icons.begin(), icons.end());
  std::optional<size_t> clicked;
  // Drawn left to right, so the first name ends up rightmost.
  for (size_t k = 0; k < n; ++k) {
    const size_t i = n - 1 - k;
    if (k == 0) {
      ImGui::SetCursorScreenPos(ImVec2(start, ImGui::GetCursorScreenPos().y));
    } else {
      ImGui::SameLine();
    }
    if (frameless_icon(p, names[i], id, rec)) clicked = i;
  }
  return clicked;
}

void progress_bar(const ThemePalette& p, float fraction, float width, bool show_percentage) {
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, to_vec4(p.accent));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, to_vec4(p.transparent));
  // A width of zero or less has a special meaning for ImGui, hence the minimum of 1. A null
  // overlay makes it write the percentage; an empty string hides it.
  ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(std::max(width, 1.0f), 3 * zoom()),
                     show_percentage ? nullptr : "");
  ImGui::PopStyleColor(2);
}

bool conflict_name_field(std::string& name, uint64_t id, const Recorder& rec) {
  // The typed name stays until the next question replaces it: Escape too.
  bool edited = false;
  {
    // Acts through its lifetime: the braces end it right after the field, so other fields keep
    // their Escape.
    FieldIgnoresEscape no_escape;
    edited = kit_input_text("##conflict_name", name, ImGuiInputTextFlags_AutoSelectAll);
  }
  rec.add(id, "conflict_name", Response{false, false, false, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
  return edited;
}

// Fills a block up to height, counted from top. The spacing ImGui adds after the filler is taken
// off first: for height 79, 50 used and spacing 4, the filler is 25 and the cursor ends 79 below
// top. A block already too tall is left as it is.
void pad_block(float top, float height) {
  const float missing = height - (ImGui::GetCursorPosY() - top) - ImGui::GetStyle().ItemSpacing.y;
  if (missing > 0) ImGui::Dummy(ImVec2(0, missing));
}

float line_right() { return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x; }

void flow(float width, bool first) {
  if (first) return;
  // Decided before SameLine: a NewLine after it would count its x as content.
  const float next_x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
  // If it does not fit, doing nothing is enough: ImGui puts the next item on a new line. An item
  // ending at 200, spacing 8 and width 90 reach 298, which stays for a line ending at 300 and
  // wraps at 295. The half pixel absorbs rounding.
  if (next_x + width <= line_right() + 0.5f) ImGui::SameLine();
}

// Must agree with the width text_button really takes, or flow breaks lines at the wrong place. The
// end pointer is passed because a string_view need not end in a zero.
float text_button_width(std::string_view label) {
  ImFont* font = text_style_font(TextStyle::Button);
  if (!font) font = ImGui::GetFont();
  const float w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, label.data(), label.data() + label.size()).x;
  return w + 2 * ImGui::GetStyle().FramePadding.x;
}

float text_button_height() {
  ButtonLook look;  // secondary_button's: framed, at least 26 high
  look.text = "Ag";
  look.min_size = ImVec2(0, 26);
  return kit_button_size(look).y;
}

// The font is pushed before fit_text, so the text is measured in the font it is drawn with.
void text_fitted(Color32 colour, std::string_view s, float width, std::optional<FontFamily> family, float size) {
  ImFont* font = family ? kit_font(*family, size) : nullptr;
  if (font) ImGui::PushFont(font);
  width = std::max(width, 1.0f);
  // Drawn as names are everywhere (shaped, any plane), cut on a character
  // boundary with "…"; the whole text is in the tooltip.
  const std::string whole(s);
  const FittedText fitted = fit_text(whole, width);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  kit_add_text(ImGui::GetWindowDrawList(), pos, to_u32(colour), fitted.text);
  // Drawing into the list does not move the cursor. The Dummy takes up the space and is the item
  // whose hovering shows the tooltip, so nothing may come between them.
  ImGui::Dummy(ImVec2(std::min(width, kit_text_size(fitted.text).x), ImGui::GetTextLineHeight()));
  tooltip_when_cut(fitted, whole, ImGui::IsItemHovered());
  if (font) ImGui::PopFont();
}

std::string kind_title_id(uint64_t id) { return fmt::format("#{}", id); }

std::string waiting_text(const QueuedOperation& op) {
  if (!op.wait_reason) return tr("waiting", "en attente");
  return std::string(tr("waiting for ", "en attente de ")) + *op.wait_reason;
}

std::optional<std::string> rate_text(const QueuedOperation& op, Instant now, bool bar_form) {
  auto rate = operation_rate(op, now);
  if (!rate) return std::nullopt;
  // Unsigned subtraction would wrap when more bytes are done than the total says: 30 of 20 gives 0
  // left, not a huge number.
  const uint64_t left = op.bytes_total > op.bytes_done ? op.bytes_total - op.bytes_done : 0;
  const std::string speed = format_size(static_cast<uint64_t>(*rate));
  const std::string eta = format_eta(static_cast<double>(left) / *rate);
  if (bar_form)
    return english() ? fmt::format("{}/s - {} left", speed, eta) : fmt::format("{}/s - reste {}", speed, eta);
  return english() ? fmt::format("{}/s \u00b7 {} left", speed, eta) : fmt::format("{}/s \u00b7 reste {}", speed, eta);
}

}  // namespace quillmoor::transfers_draw

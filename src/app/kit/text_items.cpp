/*
 * Window titles, selectable rows and tooltips whose text is drawn by the kit while ImGui keeps the
 * windows, the layout and the clicks. The window and the row give ImGui a name with no visible
 * part, then paint the caller's text over the place ImGui laid out, so that text can change
 * without changing the ID.
 */
#include "app/kit/text_items.h"

#include <imgui_internal.h>

#include <string>

#include "app/kit/fonts.h"

namespace quillmoor {

namespace {

// Where ImGui puts a title: past the collapse button, short of the close
// button, aligned as the style says.
void draw_title(ImGuiWindow* window, std::string_view title, bool has_close) {
  if ((window->Flags & ImGuiWindowFlags_NoTitleBar) || title.empty()) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImRect bar = window->TitleBarRect();
  const float button = ImGui::GetFontSize();
  float pad_l = style.FramePadding.x, pad_r = style.FramePadding.x;
  if (has_close) pad_r += button;
  if (!(window->Flags & ImGuiWindowFlags_NoCollapse) && style.WindowMenuButtonPosition == ImGuiDir_Left) pad_l += button;
  if (!(window->Flags & ImGuiWindowFlags_NoCollapse) && style.WindowMenuButtonPosition == ImGuiDir_Right) pad_r += button;
  // Only a side that holds a button gets the extra gap: with padding 4, font size 13 and inner
  // spacing 4, a close button makes the right pad 21.
  if (pad_l > style.FramePadding.x) pad_l += style.ItemInnerSpacing.x;
  if (pad_r > style.FramePadding.x) pad_r += style.ItemInnerSpacing.x;
  const ImRect layout(bar.Min.x + pad_l, bar.Min.y, bar.Max.x - pad_r, bar.Max.y);
  const ImVec2 size = kit_text_size(title);
  // A title wider than its room starts at the left edge and loses its end, not its beginning.
  const ImVec2 pos(std::max(layout.Min.x, layout.Min.x + (layout.GetWidth() - size.x) * style.WindowTitleAlign.x),
                   layout.Min.y + (layout.GetHeight() - size.y) * style.WindowTitleAlign.y);
  const ImVec2 clip_max(std::min(layout.Max.x + style.ItemInnerSpacing.x, bar.Max.x), layout.Max.y);
  ImDrawList* dl = window->DrawList;
  // Not intersected with the current clip: after Begin that is the window's content area, which
  // would cut the title away.
  dl->PushClipRect(layout.Min, clip_max, false);
  kit_add_text(dl, ImVec2(IM_ROUND(pos.x), IM_ROUND(pos.y)), ImGui::GetColorU32(ImGuiCol_Text), title);
  dl->PopClipRect();
}

}  // namespace

bool kit_begin_window(std::string_view title, const char* id, bool* open, ImGuiWindowFlags flags) {
  const std::string name = std::string("###") + id;
  const bool shown = ImGui::Begin(name.c_str(), open, flags);
  // Drawn even when Begin returns false, since a collapsed window still shows its title bar.
  draw_title(ImGui::GetCurrentWindow(), title, open != nullptr);
  return shown;
}

bool kit_selectable(std::string_view label, const char* id, bool selected, ImGuiSelectableFlags flags, ImVec2 size) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 label_size = kit_text_size(label);
  const std::string hidden = std::string("##") + id;
  // The hidden label measures zero wide, so a zero size is replaced by the real label's.
  const bool clicked = ImGui::Selectable(hidden.c_str(), selected, flags,
                                         ImVec2(size.x != 0 ? size.x : label_size.x, size.y != 0 ? size.y : label_size.y));
  if (!ImGui::IsItemVisible()) return clicked;
  const ImVec2 box(size.x > 0 ? size.x : label_size.x, size.y > 0 ? size.y : label_size.y);
  const ImVec2 align = ImGui::GetStyle().SelectableTextAlign;
  const ImVec2 at(pos.x + std::max(0.0f, box.x - label_size.x) * align.x, pos.y + std::max(0.0f, box.y - label_size.y) * align.y);
  const ImVec4 clip(ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y);
  kit_add_text(ImGui::GetWindowDrawList(), at, ImGui::GetColorU32(ImGuiCol_Text), label, &clip);
  return clicked;
}

void kit_tooltip(std::string_view text) {
  ImGui::BeginTooltip();
  for (size_t start = 0; start <= text.size();) {
    // Without a further newline the end is the text's size; "a\n" gives "a" and an empty line.
    const size_t end = std::min(text.find('\n', start), text.size());
    kit_text(text.substr(start, end - start));
    start = end + 1;
  }
  ImGui::EndTooltip();
}

}  // namespace quillmoor

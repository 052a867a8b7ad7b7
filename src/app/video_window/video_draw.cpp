/*
 * Each drawing helper works at the current ImGui cursor and submits a group, a Dummy or a kit
 * button to claim its space, so the layout moves on past what is painted through the window's draw
 * list. Sizes are given unzoomed and scaled on the way to the screen, except the progress bar's
 * width, which is used as it comes.
 */
#include "app/video_window/video_draw.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/kit/icons.h"
#include "app/kit/widgets.h"
#include "app/kit/fonts.h"
#include "text/lang.h"

namespace quillmoor::video_draw {

// The fill needs the caption's final size, so the caption is laid out first on channel 1 and the
// fill added afterwards on channel 0, which the merge puts underneath.
void chip(const ThemePalette& p, std::string_view caption) {
  const float z = ui_zoom();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 1 * z));
  ImGui::Indent(7 * z);
  icon_caption_row(std::nullopt, p.muted, caption);
  ImGui::Unindent(7 * z);
  ImGui::Dummy(ImVec2(0, 1 * z));
  ImGui::EndGroup();
  const ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  // Indent opened only the left margin; the right one is added to the rectangle here, and the
  // Dummy at the end moves the cursor past it.
  max.x += 7 * z;
  list->ChannelsSetCurrent(0);
  list->AddRectFilled(min, max, to_u32(p.transparent), 9 * z);
  list->ChannelsMerge();
  ImGui::SameLine(0, 0);
  ImGui::Dummy(ImVec2(7 * z, 0));
}

bool icon_button_at(const ThemePalette& p, std::string_view icon_name, float icon_size, float min_side,
                    std::string_view id, std::string_view tooltip) {
  ButtonLook look;
  look.icon = icon_name;
  look.icon_size = icon_size;
  look.icon_tint = p.muted;
  look.frame = false;
  look.min_size = ImVec2(min_side, min_side);  // logical: the button zooms it
  const Response r = kit_button(look, id);
  // A string_view need not end in a null, so its length goes along as the precision.
  if (!tooltip.empty() && r.hovered) ImGui::SetTooltip("%.*s", int(tooltip.size()), tooltip.data());
  return r.clicked;
}

void spinner(const ThemePalette& p, float radius) {
  const float z = ui_zoom();
  const float r = radius * z;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(r * 2, r * 2));
  const ImVec2 centre(pos.x + r, pos.y + r);
  const float t = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The arc spans 4.2 radians, about two thirds of a circle; at 6 radians a second one turn takes
  // just over a second.
  list->PathArcTo(centre, r * 0.8f, t, t + 4.2f, 24);
  list->PathStroke(to_u32(p.accent), 0, 2 * z);
}

void progress_bar(const ThemePalette& p, float fraction, float width, float height) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float h = height * ui_zoom();
  ImGui::Dummy(ImVec2(width, h));
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + h), to_u32(p.transparent), h / 2);
  const float f = std::clamp(fraction, 0.0f, 1.0f);
  // A fraction of 0.25 on a width of 200 paints 50; 1.3 is clamped and fills the bar.
  if (f > 0) list->AddRectFilled(pos, ImVec2(pos.x + width * f, pos.y + h), to_u32(p.accent), h / 2);
}

std::string progress_caption(const VideoCompressJob& job) {
  // std::round takes halves away from zero, so 30.5 fps reads 31.
  return fmt::format("{:.1f}x - {:.0f}{}{}", job.speed, std::round(job.fps), tr(" fps - ", " im/s - "),
                     job.bitrate_text.empty() ? std::string("-") : job.bitrate_text);
}

}  // namespace quillmoor::video_draw

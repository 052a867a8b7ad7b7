#include "app/kit/fit_text.h"

#include <imgui.h>

namespace quillmoor {

namespace {
constexpr const char* kEllipsis = "\xE2\x80\xA6";
}

FittedText fit_text(const std::string& text, float width) {
  if (ImGui::CalcTextSize(text.c_str()).x <= width) return {text, false};
  const float dots = ImGui::CalcTextSize(kEllipsis).x;
  size_t end = text.size();
  while (end > 0) {
    do --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    if (ImGui::CalcTextSize(text.data(), text.data() + end).x + dots <= width) break;
  }
  return {text.substr(0, end) + kEllipsis, true};
}

void tooltip_when_cut(const FittedText& fitted, const std::string& whole, bool hovered) {
  if (!fitted.cut || !hovered || ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) return;
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(whole.c_str());
  ImGui::EndTooltip();
}

}  // namespace quillmoor

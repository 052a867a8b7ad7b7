#include "app/kit/fit_text.h"

#include <imgui.h>

#include <cfloat>

namespace quillmoor {

namespace {
constexpr const char* kEllipsis = "\xE2\x80\xA6";
}

FittedText fit_text(const std::string& text, float width, ImFont* font, float size) {
  auto measure = [&](const char* begin, const char* end) {
    return font->CalcTextSizeA(size, FLT_MAX, 0, begin, end).x;
  };
  if (measure(text.data(), text.data() + text.size()) <= width) return {text, false};
  const float dots = measure(kEllipsis, kEllipsis + 3);
  size_t end = text.size();
  while (end > 0) {
    do --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    if (measure(text.data(), text.data() + end) + dots <= width) break;
  }
  return {text.substr(0, end) + kEllipsis, true};
}

FittedText fit_text(const std::string& text, float width) {
  return fit_text(text, width, ImGui::GetFont(), ImGui::GetFontSize());
}

void tooltip_when_cut(const FittedText& fitted, const std::string& whole, bool hovered) {
  if (!fitted.cut || !hovered || ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) return;
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(whole.c_str());
  ImGui::EndTooltip();
}

}  // namespace quillmoor

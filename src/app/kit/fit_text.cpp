#include "app/kit/fit_text.h"

#include <imgui.h>

#include "app/kit/fonts.h"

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
  // Measured as drawn: shaped where the text needs it.
  auto measure = [](std::string_view t) { return kit_text_size(t).x; };
  if (measure(text) <= width) return {text, false};
  const float dots = measure(kEllipsis);
  size_t end = text.size();
  while (end > 0) {
    do --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    if (measure(std::string_view(text).substr(0, end)) + dots <= width) break;
  }
  return {text.substr(0, end) + kEllipsis, true};
}

void tooltip_when_cut(const FittedText& fitted, const std::string& whole, bool hovered) {
  if (!fitted.cut || !hovered || ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) return;
  ImGui::BeginTooltip();
  kit_text(whole);
  ImGui::EndTooltip();
}

}  // namespace quillmoor

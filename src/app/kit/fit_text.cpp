#include "app/kit/fit_text.h"

#include <imgui.h>

#include "app/kit/fonts.h"
#include "app/kit/window_fit.h"

#include <algorithm>
#include <cfloat>
#include <string_view>
#include <vector>

namespace quillmoor {

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";

// `text` cut after its longest start of whole UTF-8 characters that fits
// `width` with the ellipsis. A start is never narrower than a shorter one,
// so the cut is searched by halves: a long name costs a few measures, not
// one per character, in every frame that draws it.
template <class Measure>
FittedText fit_with(const std::string& text, float width, const Measure& measure) {
  if (measure(std::string_view(text)) <= width) return {text, false};
  const float room = width - measure(std::string_view(kEllipsis));
  std::vector<size_t> ends;  // every character boundary before the end
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
  size_t lo = 0, hi = ends.size();  // ends[lo] (0) always fits: nothing but the ellipsis
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (measure(std::string_view(text).substr(0, ends[mid])) <= room) lo = mid;
    else hi = mid;
  }
  return {text.substr(0, ends.empty() ? 0 : ends[lo]) + kEllipsis, true};
}

}  // namespace

FittedText fit_text(const std::string& text, float width, ImFont* font, float size) {
  return fit_with(text, width, [&](std::string_view t) {
    return font->CalcTextSizeA(size, FLT_MAX, 0, t.data(), t.data() + t.size()).x;
  });
}

FittedText fit_text(const std::string& text, float width) {
  // Measured as drawn: shaped where the text needs it.
  return fit_with(text, width, [](std::string_view t) { return kit_text_size(t).x; });
}

std::vector<std::string> wrap_text(const std::string& text, float width) {
  auto measure = [](std::string_view t) { return kit_text_size(t).x; };
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    if (measure(rest) <= width) {
      lines.emplace_back(rest);
      break;
    }
    std::vector<size_t> ends;  // the end of each character
    for (size_t i = 1; i <= rest.size(); ++i)
      if (i == rest.size() || (static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) ends.push_back(i);
    size_t lo = 0, hi = ends.size();  // ends[lo] is kept even when too wide: a line holds a character at least
    while (hi - lo > 1) {
      const size_t mid = (lo + hi) / 2;
      if (measure(rest.substr(0, ends[mid])) <= width) lo = mid;
      else hi = mid;
    }
    size_t cut = ends[lo];
    // After a space or a folder separator rather than inside a word.
    const size_t soft = rest.substr(0, cut).find_last_of(" /");
    if (soft != std::string_view::npos && soft > 0) cut = soft + 1;
    lines.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut);
  }
  return lines;
}

void tooltip_when_cut(const FittedText& fitted, const std::string& whole, bool hovered) {
  if (!fitted.cut || !hovered || ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) return;
  ImGui::BeginTooltip();
  // Wrapped inside the main window: a tooltip wider than it would be cut.
  for (const std::string& line : wrap_text(whole, std::max(most_content_width(), 1.0f))) kit_text(line);
  ImGui::EndTooltip();
}

void fitted_text(const std::string& text, float width) {
  const FittedText fitted = fit_text(text, width > 0 ? width : ImGui::GetContentRegionAvail().x);
  kit_text(fitted.text);
  tooltip_when_cut(fitted, text, ImGui::IsItemHovered());
}

void fitted_line(const std::string& text) {
  fitted_text(text, std::max(std::min(kit_text_size(text).x, room_to_widest() - 1), 1.0f));
}

}  // namespace quillmoor

// The two drawing pieces every panel's rows use: a text in one colour and
// font, and a Lucide icon by name.
#pragma once

#include <optional>
#include <string_view>

#include "app/kit/fonts.h"
#include "app/kit/theme.h"

namespace quillmoor::kit_draw {

// One text item in `colour`, in `family` at `size` (nullopt: the current font).
void text(Color32 colour, std::string_view s, std::optional<FontFamily> family = std::nullopt, float size = 0,
          bool wrap = false);
void icon(std::string_view name, float size, Color32 tint);

}  // namespace quillmoor::kit_draw

// The 24 x 24 icon button of a viewer window's bars; `active` toggles show
// the accent.
#pragma once

#include <string_view>

#include "app/kit/theme.h"

namespace quillmoor {

bool viewer_bar_button(const ThemePalette& p, const char* id, std::string_view icon, std::string_view tooltip,
                       bool active = false, bool enabled = true);

}  // namespace quillmoor

// Interface zoom: the eleven steps, the step rules and the zoom control of the
// function-key bar. The control only reports what was clicked; the frame
// applies it (apply_zoom_action, then install_fonts and save_config).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/kit/theme.h"
#include "config/config.h"

namespace quillmoor {

inline constexpr std::array<float, 11> UI_ZOOM_STEPS = {0.5f, 0.67f, 0.75f, 0.8f, 0.9f, 1.0f,
                                                       1.1f, 1.25f, 1.5f, 1.75f, 2.0f};

enum class ZoomAction : uint8_t { StepUp = 0, StepDown = 1, ActualSize = 2, None = 255 };

// Next larger / smaller step (2.0 / 0.5 when there is none); true when the
// value changed by more than 0.001.
bool ui_zoom_step_up(float& zoom);
bool ui_zoom_step_down(float& zoom);

// The rule the frame applies for every zoom input; true when `scale` changed
// (then install_fonts and save_config follow).
bool apply_zoom_action(ZoomAction action, float& scale);

// "110%" in English, "110\u00A0%" in French.
std::string zoom_percent_text(float zoom, Lang lang);

// Zoom out, the percentage (actual size) and zoom in, left to right with no
// space between them; sets `action` when one of them is clicked.
void ui_zoom_buttons(float zoom, const ThemePalette& p, ZoomAction& action, Lang lang);
// Its width, for callers that right-align it.
float ui_zoom_buttons_width(float zoom, Lang lang);

}  // namespace quillmoor

// Drawing pieces shared by the transfers bar, the queue panel rows and the
// journal panel. Internal to those views.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/draw_text.h"
#include "app/kit/fonts.h"
#include "app/kit/theme.h"
#include "app/kit/transfers_controls.h"
#include "app/kit/widgets.h"
#include "queue/operations_queue.h"

namespace quillmoor::transfers_draw {

// Records the controls drawn, when the caller asked for them.
struct Recorder {
  ShownControls* shown = nullptr;
  void add(uint64_t id, std::string_view name, const Response& r) const {
    if (shown) shown->push_back({id, std::string(name), r.min, r.max});
  }
};

float zoom();
using kit_draw::icon;
using kit_draw::text;
// A rounded badge: icon_caption_row inside a frame of corner radius 9 and
// margins 7 x 1.
void pill(Color32 fill, std::optional<std::string_view> icon_name, Color32 colour, std::string_view caption);
// A frameless icon button at 13, tinted muted, at least 20 x 20.
bool frameless_icon(const ThemePalette& p, std::string_view icon_name, uint64_t id, const Recorder& rec);
bool text_button(const ThemePalette& p, std::string_view label, std::string_view name, uint64_t id,
                 const Recorder& rec);
// Frameless icon buttons from the right edge (`right`, screen x) inwards on
// the current line, first name rightmost; the index clicked.
std::optional<size_t> right_icon_buttons(const ThemePalette& p, std::initializer_list<std::string_view> icons,
                                         float right, uint64_t id, const Recorder& rec);
// The thin bar of a running job: accent fill on a transparent track.
void progress_bar(const ThemePalette& p, float fraction, float width, bool show_percentage);
// The name field of a conflict; true with `name` edited.
bool conflict_name_field(std::string& name, uint64_t id, const Recorder& rec);

// Pads the block whose first item began at cursor y `top` to `height`: a
// row that changes state (waiting, running, done) keeps its height, so the
// rows below it, a waiting question among them, stay where they are.
void pad_block(float top, float height);

// The right edge (screen x) of the current window's content.
float line_right();
// Before an item `width` wide: continues the line when it fits there, else
// starts a new one (nothing for the first item of a line).
void flow(float width, bool first = false);
float text_button_width(std::string_view label);
// The height of a text_button.
float text_button_height();
// One line of `s` in `colour`, shortened with an ellipsis to `width`.
void text_fitted(Color32 colour, std::string_view s, float width, std::optional<FontFamily> family = std::nullopt,
                 float size = 0);

// Shared texts.
std::string kind_title_id(uint64_t id);  // "#12"
std::string waiting_text(const QueuedOperation& op);
// Rate and remaining time, when they can be told ("1 MB/s - 3 s left" in the
// bar's form, "1 MB/s · 3 s left" in the row's).
std::optional<std::string> rate_text(const QueuedOperation& op, Instant now, bool bar_form);

}  // namespace quillmoor::transfers_draw

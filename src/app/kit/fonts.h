// Fonts, text styles and the zoom factor of the interface, and install_fonts,
// which hands all of them (and the theme's style) to an ImGui context.
//
// Dear ImGui bakes every font at one pixel size into its atlas, so the kit
// bakes each (family, size x zoom) in use. The atlas is only ever rebuilt
// between frames: install_fonts and the first use of a new size mark it, and
// the frame loop calls rebuild_fonts_if_needed() before NewFrame (then
// re-uploads the font texture when it returns true). ImFont pointers are only
// valid for the frame they were obtained in.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/text_shaping.h"
#include "config/config_enums.h"

namespace quillmoor {

enum class FontFamily : uint8_t {
  Proportional,       // GeistSans-Regular
  Monospace,          // GeistMono-Regular
  GeistSansMedium,
  GeistSansSemiBold,
  GeistMonoMedium,
};

// The named families by their names: "GeistSans-Medium", "GeistSans-SemiBold",
// "GeistMono-Medium"; nothing for any other text.
std::optional<FontFamily> font_family_by_name(std::string_view name);

enum class TextStyle : uint8_t { Small, Body, Monospace, Button, Heading };

struct FontChoice {
  FontFamily family;
  float size;  // logical units, before zoom
};

// The text styles from the configured base size `font_size`.
FontChoice text_style(TextStyle style, float font_size);

// `scale` clamped to 0.5 .. 2.0; 1.0 when it is not a finite number.
float zoom_factor_from_scale(float scale);

// Selects and styles `theme`, sets the text styles from `font_size` and the
// zoom factor from `scale`, and marks the fonts for rebuilding when they
// change. Never per frame: at start, after a zoom change, after a theme switch.
void install_fonts(ImGuiContext* ctx, Theme theme, float font_size, float scale);

// What install_fonts last gave the current context (1.0 and 15.0 before).
float ui_zoom();
float ui_font_size();

// The font of `family` at `size` logical units (baked at size x zoom). A size
// not baked yet is requested for the next rebuild and the nearest baked size
// of the family serves this frame; nullptr (ImGui's default font) when the
// atlas holds none of ours.
ImFont* kit_font(FontFamily family, float size);
ImFont* text_style_font(TextStyle style);

bool fonts_need_rebuild(ImGuiContext* ctx);
// Rebuilds the shared atlas of `ctx` when needed; call outside a frame.
// Returns true when it rebuilt: the renderer must upload the font texture again.
bool rebuild_fonts_if_needed(ImGuiContext* ctx);
// After the backend's NewFrame: a frame that follows a rebuild of the atlas
// counts the rebuild (which can take a good part of a second) as one
// ordinary frame, so a key held across it does not start repeating.
void discount_font_rebuild_time(ImGuiContext* ctx);
// Before Render: asks for the glyphs of the text being edited in the
// active text field (what was just typed), as shown names do.
void kit_request_glyphs_of_edited_text();

// Asks for the characters of `text` (a shown name) that the interface's faces
// lack, from the installed fallback faces; they are baked at the next rebuild
// and drawn from then on (U+FFFD until then).
void kit_request_glyphs(std::string_view text);
// `text` as the atlas can draw it: characters above U+FFFF (emoji) become
// the private-use stand-ins their glyphs are baked under, once asked for.
std::string kit_drawable_text(std::string_view text);
// A name or path as listings draw it: accents composed, control characters
// as visible stand-ins (shown_name), then drawable as above.
std::string kit_shown_text(std::string_view text);

// Drawing text in every script, in the current font: one function for every
// name and line. Text that needs shaping (right-to-left scripts, marks,
// joining and reordering scripts, emoji sequences) is shaped and ordered
// and drawn glyph by glyph; anything else takes ImGui's own fast path with
// the stand-ins above. `text` is plain UTF-8, not made drawable first.
void kit_add_text(ImDrawList* dl, ImVec2 pos, ImU32 colour, std::string_view text, const ImVec4* clip = nullptr);
// The same laid out by its shaping whatever the text (a text field's
// cursor and selection are placed through that shaping).
void kit_add_shaped_text(ImDrawList* dl, ImVec2 pos, ImU32 colour, std::string_view text, const ImVec4* clip = nullptr);
ImVec2 kit_text_size(std::string_view text);
// The same in `font` (its own size) rather than the current font.
void kit_add_text(ImDrawList* dl, ImFont* font, ImVec2 pos, ImU32 colour, std::string_view text);
ImVec2 kit_text_size(ImFont* font, std::string_view text);
// As ImGui::TextUnformatted, in the style's text colour.
void kit_text(std::string_view text);
// The shaping of `text` in the current font (tests and tools).
ShapedText kit_shape_text(std::string_view text);

// Drops what the kit keeps for a context about to be destroyed.
void forget_kit_context(ImGuiContext* ctx);

// The atlas of a window's first frame, baked on a thread of its own while
// the window and its GL context are made: the fonts that install_fonts asks
// for at `font_size` and `scale`. A context created on it
// (ImGui::CreateContext(atlas())) draws its first frame without a rebuild.
// Nothing of ImGui may run until atlas() has returned. The atlas belongs to
// this object, which must outlive every context on it.
class FontAtlasAhead {
 public:
  FontAtlasAhead(float font_size, float scale);
  ~FontAtlasAhead();
  FontAtlasAhead(const FontAtlasAhead&) = delete;
  FontAtlasAhead& operator=(const FontAtlasAhead&) = delete;
  // Waits for the bake and hands its fonts to the kit.
  ImFontAtlas* atlas();

 private:
  std::shared_ptr<void> bake_;  // the thread and what it bakes
};

}  // namespace quillmoor

// [SECTION] small pieces
// [SECTION] quick-preview window
// [SECTION] hover preview
#include "app/chrome/quick_preview.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fmt/format.h>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/thumb_loader.h"
#include "app/kit/widgets.h"
#include "text/lang.h"
#include "text/text_format.h"

namespace quillmoor {

// [SECTION] small pieces

std::string hover_size_line(uint64_t size, std::optional<FileTime> modified) {
  std::string line = format_size(size);
  // With no known modification time the line is the size alone, without the dash.
  if (modified) line += "  -  " + format_file_time(*modified);
  return line;
}

// Scales by the smaller of the two side ratios, so neither side passes the area: a 400x200 picture
// in 300x240 has ratios 0.75 and 1.2 and becomes 300x150. Small pictures are enlarged in the same
// way: 100x50 gives 300x150 too.
ImVec2 fit_picture(ImVec2 picture, ImVec2 area) {
  // An empty or negative side on either argument gives a zero size; this also keeps the divisions
  // below from dividing by zero.
  if (picture.x <= 0 || picture.y <= 0 || area.x <= 0 || area.y <= 0) return ImVec2(0, 0);
  const float scale = std::min(area.x / picture.x, area.y / picture.y);
  return ImVec2(picture.x * scale, picture.y * scale);
}

namespace {

// Takes the rectangle of the last ImGui item, so it has to be called right after the item it
// names, before anything else is submitted. Without a list it does nothing.
void record(ShownControls* shown, std::string name) {
  if (!shown) return;
  shown->push_back({0, std::move(name), ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

// The text is recorded under its own wording, so a message is found in `shown` by what it says, in
// the language it was drawn in.
void weak_text(const ThemePalette& p, std::string_view text, ShownControls* shown) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.muted));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  record(shown, std::string(text));
}

// A turning arc, one text line high.
void spinner(const ThemePalette& p) {
  const float size = ImGui::GetTextLineHeight();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // Reserves the square in the layout. The arc is painted straight into the draw list, which moves
  // no cursor, so without this the next item would land on top of it.
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
  // The angle in radians comes from the clock, not from a stored state: 6 radians a second is
  // nearly one turn a second. The arc spans 4.2 radians, about two thirds of a circle, so the gap
  // makes the turning visible.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PathArcTo(centre, size * 0.4f, start, start + 4.2f, 16);
  list->PathStroke(to_u32(p.muted), 0, std::max(1.5f, size * 0.12f));
}

void picture(ImTextureID id, ImVec2 pixels, ImVec2 area) {
  ImGui::Image(id, fit_picture(pixels, area));
}

// The width the kit's toolbar button takes for `icon` + `text`.
float toolbar_button_width(std::string_view text) {
  // Adds up icon, gap, text and the frame padding on both sides before the button exists, because
  // right alignment needs the width first. It has to follow the kit button's own layout, or the
  // header buttons drift from the right edge.
  const float z = ui_zoom();
  ImFont* font = text_style_font(TextStyle::Button);
  if (!font) font = ImGui::GetFont();
  const float text_w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
  return 16 * z + 4 * z + text_w + 2 * ImGui::GetStyle().FramePadding.x;
}

}  // namespace

// [SECTION] quick-preview window

void preview_header_buttons(const ThemePalette& p, PreviewPanelReport& report, bool edit_offered,
                            ShownControls* shown) {
  // Draws the buttons right-aligned on the line of the last item. Clicks only ever set a flag to
  // true, nothing here clears one, so the caller passes a fresh report each frame.
  const float z = ui_zoom();
  const std::string_view edit_text = tr("Edit", "Editer");
  const float close_w = 20 * z;
  const float gap = 9 * z;
  // At zoom 1 the close button alone takes 20; with a 70 wide Edit button it is 70 + 9 + 20 = 99.
  const float total = close_w + (edit_offered ? toolbar_button_width(edit_text) + gap : 0);
  const float right = ImGui::GetWindowContentRegionMax().x;
  // This first call returns to the end of the header line, so that GetCursorPosX below reads where
  // the title or size text ends. The second call then moves to the right-aligned start, or stays
  // at that end when a long title leaves too little room, so the buttons never cover the text.
  ImGui::SameLine(0, 0);
  ImGui::SameLine(std::max(right - total, ImGui::GetCursorPosX()));
  if (edit_offered) {
    Response edit = toolbar_icon_text_button(p.transparent, p.text, "file-pen-line", edit_text);
    record(shown, "Edit");
    if (edit.hovered) {
      const char* tip = tr("Edit (F4)", "Editer (F4)");
      ImGui::SetTooltip("%s", tip);
      // The tip is listed with the button's own rectangle, taken from the response, as a second
      // entry beside "Edit".
      if (shown) shown->push_back({0, tip, edit.min, edit.max});
    }
    if (edit.clicked) report.edit = true;
    ImGui::SameLine(0, gap);
  }
  ButtonLook look;
  look.icon = "x";
  look.icon_size = 14;
  look.icon_tint = p.muted;
  look.fill = p.surface2;
  look.frame = false;
  look.min_size = ImVec2(20, 20);
  if (kit_button(look, "##quick_preview_close").clicked) report.close = true;
  record(shown, "x");
}

void preview_header(const ThemePalette& p, std::string_view icon, std::string_view title,
                    const std::optional<std::string>& size_text, PreviewPanelReport& report, bool edit_offered,
                    ShownControls* shown) {
  const float z = ui_zoom();
  const float gap = 9 * z;
  draw_icon(lucide_icon(icon, 15, p.accent));
  ImGui::SameLine(0, gap);
  ImGui::PushFont(kit_font(FontFamily::GeistSansSemiBold, 14));
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.text));
  kit_text(title);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  record(shown, std::string(title));
  // The size has its own smaller monospace font, pushed only after the title's font is popped.
  if (size_text) {
    ImGui::SameLine(0, gap);
    ImGui::PushFont(kit_font(FontFamily::GeistMonoMedium, 11.5f));
    weak_text(p, *size_text, shown);
    ImGui::PopFont();
  }
  // Comes last, since the buttons place themselves from the end of whatever was drawn before them
  // on this line.
  preview_header_buttons(p, report, edit_offered, shown);
}

void preview_panel(const ThemePalette& p, std::string_view icon, std::string_view title,
                   const std::optional<std::string>& size_text, PreviewPanelReport& report, bool edit_offered,
                   const QuickPreview& state, ThumbLoader* thumbs, ShownControls* shown) {
  const float z = ui_zoom();
  preview_header(p, icon, title, size_text, report, edit_offered, shown);
  ImGui::Dummy(ImVec2(0, 8 * z));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 6 * z));
  // A zero size fills the rest of the window. Only this child scrolls, so the header and the
  // separator stay in place.
  ImGui::BeginChild("##quick_preview_area", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
  // Measured before anything is drawn in the child, so pictures are fitted to the whole area.
  const ImVec2 area = ImGui::GetContentRegionAvail();
  // The branch is picked by type at compile time; an alternative with no branch of its own ends in
  // the last one, which says that there is no preview.
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, quick_content::Text>) {
          ImGui::PushFont(text_style_font(TextStyle::Monospace));
          kit_request_glyphs(c.text);  // every script's glyphs, from the next frame
          // Read-only: ImGui never writes into the buffer.
          ImGui::InputTextMultiline("##quick_preview_text", const_cast<char*>(c.text.c_str()), c.text.size() + 1,
                                    ImVec2(-FLT_MIN, -FLT_MIN), ImGuiInputTextFlags_ReadOnly);
          ImGui::PopFont();
          record(shown, "text");
        } else if constexpr (std::is_same_v<C, quick_content::ImageFile>) {
          // Starts as "none", so a missing loader takes the same path as a failed load and shows
          // the message. The handle test below also checks for null before it is dereferenced.
          ThumbState loaded = ThumbNone{};
          if (thumbs) loaded = thumbs->request(state.path, file_name_extension(state.path), 4096);
          if (std::holds_alternative<ThumbPending>(loaded)) {
            spinner(p);
            record(shown, "spinner");
          } else if (auto* handle = std::get_if<ThumbHandle>(&loaded); handle && *handle) {
            picture((*handle)->id, ImVec2(float((*handle)->width), float((*handle)->height)), area);
            record(shown, "picture");
          } else {
            weak_text(p, tr("Cannot load this picture.", "Impossible de charger cette image."), shown);
          }
        } else if constexpr (std::is_same_v<C, quick_content::Picture>) {
          if (c.texture) {
            picture(reinterpret_cast<ImTextureID>(c.texture->id),
                    ImVec2(float(c.texture->width), float(c.texture->height)), area);
            record(shown, "picture");
          } else {
            // Wraps this long message at the right edge of the child; the matching pop must stay
            // in this branch.
            ImGui::PushTextWrapPos(0);
            weak_text(p,
                      tr("Preview unavailable (missing renderer, unrecognized format, or no thumbnail handler "
                         "installed for this file type).",
                         "Apercu indisponible (composant de rendu absent, format non reconnu, ou aucun "
                         "gestionnaire de miniatures installe pour ce type de fichier)."),
                      shown);
            ImGui::PopTextWrapPos();
          }
        } else {
          weak_text(p, tr("Preview not available for this file type.", "Apercu non disponible pour ce type de fichier."),
                    shown);
        }
      },
      state.content);
  // ImGui wants EndChild after every BeginChild, whatever that returned.
  ImGui::EndChild();
}

// [SECTION] hover preview

void hover_preview(PreviewCache& cache, const FileEntry& entry, ThumbLoader* thumbs, ShownControls* shown) {
  // Only looks the content up by path; preview_body does the drawing and can be given content
  // without a cache.
  preview_body(entry, cache.content_for(entry.path), thumbs, shown);
}

void preview_body(const FileEntry& entry, const PreviewContent& content, ThumbLoader* thumbs,
                  ShownControls* shown) {
  const ThemePalette p = current_palette();
  const float z = ui_zoom();
  const float width = 340 * z;
  // An empty item 340 wide at zoom 1 keeps the tooltip from shrinking around short content, while
  // the wrap position below keeps long text from widening it past that.
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.text));
  // Wrapped, so ImGui lays it out: drawable characters, unshaped.
  ImGui::TextUnformatted(kit_shown_text(entry.name).c_str());
  ImGui::PopStyleColor();
  // Recorded under the entry's raw name, which may differ from the characters drawn.
  record(shown, entry.name);
  ImGui::Separator();
  if (std::holds_alternative<PreviewImage>(content)) {
    ThumbState loaded = ThumbNone{};
    if (thumbs) loaded = thumbs->request(entry.path, entry.extension, 420);
    if (std::holds_alternative<ThumbPending>(loaded)) {
      spinner(p);
      ImGui::SameLine();
      weak_text(p, tr("Loading...", "Chargement..."), shown);
    } else if (auto* handle = std::get_if<ThumbHandle>(&loaded); handle && *handle) {
      // The box is fixed and narrower than the tooltip: at zoom 1 a 1200x600 thumbnail is drawn as
      // 300x150.
      picture((*handle)->id, ImVec2(float((*handle)->width), float((*handle)->height)), ImVec2(300 * z, 240 * z));
      record(shown, "picture");
    } else {
      weak_text(p, tr("Preview unavailable for this file.", "Apercu indisponible pour ce fichier."), shown);
    }
  } else if (const auto* text = std::get_if<PreviewText>(&content)) {
    ImGui::PushFont(text_style_font(TextStyle::Small));
    const std::string drawable = kit_drawable_text(text->text);  // every script's glyphs, unshaped
    ImGui::TextUnformatted(drawable.c_str(), drawable.c_str() + drawable.size());
    ImGui::PopFont();
    record(shown, "text");
  } else {
    weak_text(p, tr("No preview available.", "Aucun apercu disponible."), shown);
  }
  // Folders get no size and date line.
  if (!entry.is_dir) {
    ImGui::Dummy(ImVec2(0, 4 * z));
    weak_text(p, hover_size_line(entry.size, entry.modified), shown);
  }
  // The wrap position was held since the name, so the messages, the text and the size line all
  // wrap at the same width.
  ImGui::PopTextWrapPos();
}

}  // namespace quillmoor

/*
 * Draws one frame of an image viewer: toolbar, picture and optional information panel.
 * show_image_viewer_window first takes a finished result and applies the keys, then draws the
 * toolbar, applies its clicks, and draws the image area from the cursor position the toolbar left.
 * The ImageViewer holds the state they share, such as zoom, rotation and the area last drawn, so a
 * change made by a key or a click shows in the picture of the same frame. What concerns the window
 * or the application goes back to the caller as a single action.
 */
#include "app/viewer_window/image_viewer_window.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <optional>
#include <string>

#include "app/kit/header_bar.h"
#include "app/kit/held_travel.h"
#include "app/kit/fit_text.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/viewer_window/viewer_bar_button.h"
#include "entries/paths.h"
#include "text/lang.h"
#include "viewers/image_info.h"

namespace quillmoor {

namespace {

// image_area divides these points by 200 inside an exponential, so one notch scales by exp(0.25),
// about 1.28.
constexpr float kWheelPointsPerNotch = 50;

ViewRect to_view(ImVec2 min, ImVec2 max) { return {{min.x, min.y}, {max.x, max.y}}; }
ImVec2 to_im(ViewPoint p) { return ImVec2(p.x, p.y); }


// Clicks are gathered while the bar is drawn and applied afterwards by show_image_viewer_window,
// so the viewer does not change halfway through the bar.
struct BarClicks {
  bool close = false, fullscreen = false, open_with = false, convert = false, info = false;
  bool rotate_right = false, rotate_left = false, actual = false, fit = false, zoom_in = false, zoom_out = false;
  bool animation = false, next = false, previous = false;
};

// The right-hand group in reading order (the reverse of its order from the
// right edge); the bar puts it on its rows.
BarClicks image_viewer_toolbar(BarRows& bar, ImageViewer& v, const ThemePalette& p) {
  // The item callbacks write to this local by reference, so they must have run by the time the
  // function returns.
  BarClicks c;
  auto separator = [&](const char* key) { bar.item(key, [&] { toolbar_separator(p); }, BarItem::Separator); };
  // With a single file the previous and next buttons stay in place but are disabled, and
  // viewer_bar_button then reports no click.
  const bool several = v.files().size() >= 2;
  bar.item("images", [&] {
    c.previous = viewer_bar_button(p, "##prev", "chevron-left", tr("Previous image (Left)", "Image precedente (Gauche)"),
                                   false, several);
    ImGui::SameLine();
    c.next = viewer_bar_button(p, "##next", "chevron-right",
                               tr("Next image (Right, Space)", "Image suivante (Droite, Espace)"), false, several);
  });
  separator("images_end");
  const LoadedImage* image = v.loaded();
  // loaded() can be null, and a still picture has one frame; in both cases the play button is left
  // out together with its separator.
  if (image && image->frames.size() >= 2) {
    bar.item("animation", [&] { c.animation = viewer_bar_button(p, "##anim", v.playing ? "pause" : "play", "Animation (P)"); });
    separator("animation_end");
  }
  bar.item("zoom", [&] {
    c.zoom_out = viewer_bar_button(p, "##zoom_out", "zoom-out", tr("Zoom out (-, wheel)", "Zoom arriere (-, molette)"));
    ImGui::SameLine();
    // The toolbar is drawn before image_area first stores an area, so there may be no zoom to
    // compute yet and a dash stands in. Later a zoom of 0.5 reads "50 %".
    const std::string label =
        v.last_area.empty() ? std::string("\u2014") : fmt::format("{:.0f} %", v.current_zoom() * 100);
    ImGui::PushFont(kit_font(FontFamily::GeistMonoMedium, 11.5f));
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.muted));
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine();
    c.zoom_in = viewer_bar_button(p, "##zoom_in", "zoom-in", tr("Zoom in (+, wheel)", "Zoom avant (+, molette)"));
  });
  bar.item("fit", [&] {
    // An unset zoom means the picture is fitted to the window, so the button is lit while that
    // holds.
    c.fit = viewer_bar_button(p, "##fit", "expand", tr("Fit to window (0)", "Ajuster a la fenetre (0)"), !v.zoom);
    ImGui::SameLine();
    ButtonLook look;
    // ImGui uses the part after ## for the item's identity and leaves it out of the visible label.
    look.text = "1:1##actual";
    look.font = kit_font(FontFamily::GeistMonoMedium, 11.5f);
    look.text_colour = p.text;
    look.fill = p.transparent;
    look.frame = false;
    look.min_size = ImVec2(30, 24);
    Response r = kit_button(look);
    if (r.hovered) ImGui::SetTooltip("%s", tr("Actual size (1)", "Taille reelle (1)"));
    c.actual = r.clicked;
  });
  separator("zoom_end");
  bar.item("rotate", [&] {
    c.rotate_left = viewer_bar_button(p, "##rot_left", "rotate-ccw",
                                      tr("Rotate left (Shift+R) \u2014 display only",
                                         "Pivoter a gauche (Maj+R) \u2014 affichage seulement"));
    ImGui::SameLine();
    c.rotate_right = viewer_bar_button(
        p, "##rot_right", "rotate-cw",
        tr("Rotate right (R) \u2014 display only", "Pivoter a droite (R) \u2014 affichage seulement"));
  });
  separator("rotate_end");
  bar.item("info", [&] {
    c.info = viewer_bar_button(p, "##info", "info", tr("Information (I)", "Informations (I)"), v.show_info);
  });
  bar.item("convert", [&] {
    Response r = toolbar_icon_text_button(p.transparent, p.text, "scaling", tr("Convert...", "Convertir..."));
    if (r.hovered)
      ImGui::SetTooltip("%s", tr("Convert / resize this image", "Convertir / redimensionner cette image"));
    c.convert = r.clicked;
  });
  bar.item("open_with", [&] {
    c.open_with = viewer_bar_button(p, "##open_with", "app-window",
                                    tr("Open with the default application", "Ouvrir avec l'application par defaut"));
  });
  bar.item("fullscreen", [&] {
    c.fullscreen = viewer_bar_button(p, "##fullscreen", "maximize", tr("Full screen (F11)", "Plein ecran (F11)"));
  });
  separator("window_end");
  bar.item("close", [&] { c.close = viewer_bar_button(p, "##close", "x", tr("Close (Escape)", "Fermer (Echap)")); });
  return c;
}

// Draws the toolbar frame and returns its clicks; the cursor ends below it.
// In a narrow window the controls before the last ones go on rows below.
BarClicks toolbar(ImageViewer& v, const ThemePalette& p, ImVec2 min, ImVec2 max, ShownControls* shown) {
  const float z = ui_zoom();
  // This spacing has to stay pushed until bar.finish() is done, because the items and rows are
  // laid out under it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * z, 4 * z));
  HeaderTitle title;
  title.icon = "image";
  // File names need not be valid UTF-8, so the name is converted for display only; the viewer
  // keeps the real path. A path with no last component gives an empty title.
  title.name = utf8_lossy(path_last_component(v.current_file()).value_or(std::string()));
  if (v.files().size() > 1) title.detail = fmt::format("{} / {}", v.index() + 1, v.files().size());
  BarRows bar("image_toolbar", header_bar_layout(min, max, title), shown);
  const DrawnTitle drawn = draw_header_title(bar, min, max, title, p);
  tooltip_when_cut(drawn.name, title.name, drawn.hovered);
  BarClicks clicks = image_viewer_toolbar(bar, v, p);
  if (bar.finish()) v.repaint_after(std::chrono::nanoseconds(0));
  ImGui::PopStyleVar();
  // show_image_viewer_window reads this y back as the top of the image area, so nothing may move
  // the cursor between the two.
  ImGui::SetCursorScreenPos(ImVec2(min.x, drawn.bottom));
  return clicks;
}

// Paints a light base over the visible part of the picture, then darker squares on every other
// cell. The pattern starts at the visible corner, so it stands still while a picture larger than
// the area is panned.
void checkerboard(ImDrawList* dl, ViewRect image, ViewRect area) {
  const ImVec2 lo(std::max(image.min.x, area.min.x), std::max(image.min.y, area.min.y));
  const ImVec2 hi(std::min(image.max.x, area.max.x), std::min(image.max.y, area.max.y));
  // No overlap means nothing to paint; the negated form also stops on a picture coordinate that is
  // NaN.
  if (!(lo.x < hi.x && lo.y < hi.y)) return;
  dl->AddRectFilled(lo, hi, IM_COL32(204, 204, 204, 255));
  const float side = 10 * ui_zoom();
  // Rounded up so a partial cell at the edge is counted: 95 pixels with a side of 10 gives 10
  // columns, the last one cut to 5 by the min below.
  const double cols = std::ceil((hi.x - lo.x) / side), rows = std::ceil((hi.y - lo.y) / side);
  // Bounds the rectangles added per frame; beyond the limit the plain light fill remains. At zoom
  // 1, 2000 x 2000 pixels is exactly 200 x 200 cells and still gets its pattern.
  if (cols * rows > 40000) return;
  // Even rows begin at column 1 and odd rows at column 0, which makes the squares alternate.
  for (int r = 0; r < int(rows); ++r)
    for (int c = (r % 2 == 0) ? 1 : 0; c < int(cols); c += 2) {
      const ImVec2 a(lo.x + c * side, lo.y + r * side);
      dl->AddRectFilled(a, ImVec2(std::min(a.x + side, hi.x), std::min(a.y + side, hi.y)), IM_COL32(153, 153, 153, 255));
    }
}

void centred_text(ImDrawList* dl, ImVec2 min, ImVec2 max, ImFont* font, float size, Color32 colour,
                  const std::string& text) {
  const float px = size * ui_zoom();
  // Leaves 20 pixels free on either side, but never wraps narrower than 50, even in a tiny window.
  const float wrap = std::max(50.0f, (max.x - min.x) - 40);
  const ImVec2 ts = font ? font->CalcTextSizeA(px, FLT_MAX, wrap, text.c_str()) : ImGui::CalcTextSize(text.c_str());
  const ImVec2 at((min.x + max.x - ts.x) / 2, (min.y + max.y - ts.y) / 2);
  dl->AddText(font, px, at, to_u32(colour), text.c_str(), nullptr, wrap);
}

// A hold of the area pans only once the pointer went past the framework's
// drag threshold, and then by all it travelled since the press: a click, or
// the first click of a double click, leaves a fitted picture fitted.
std::optional<ImVec2> drag_movement(bool held, ImVec2 travel) {
  // Whether the pan has begun must outlive the frame, so it is kept in the window's ImGui storage.
  ImGuiStorage* store = ImGui::GetStateStorage();
  const ImGuiID started = ImGui::GetID("image_area_drag");
  if (!held || !ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    // Only letting go clears the flag; a hold still under the threshold just reports no movement.
    // The next press thus has to pass the threshold again.
    if (!held) store->SetBool(started, false);
    return std::nullopt;
  }
  // Once the pan runs, the travel passed in is enough; returning the full delta again would count
  // earlier movement twice.
  if (store->GetBool(started)) return travel;
  store->SetBool(started, true);
  // A threshold of zero here returns the whole way since the press. If dragging starts at 6 pixels
  // and the pointer moves 4 and then 3, the first frame pans nothing and the second pans 7.
  return ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f);
}

void image_area(ImageViewer& v, const ThemePalette& p, ImVec2 min, ImVec2 max) {
  const ViewRect area = to_view(min, max);
  // Stored in every phase, since the zoom keys and the toolbar's zoom label rely on it in the next
  // frame.
  v.last_area = area;
  ImGui::SetCursorScreenPos(min);
  // ImGui does not accept an invisible button of zero size, so a window shorter than its toolbar
  // still gets one pixel.
  ImGui::InvisibleButton("##image_area", ImVec2(std::max(1.0f, max.x - min.x), std::max(1.0f, max.y - min.y)));
  // These queries refer to the last submitted item, so they have to come before anything else is
  // submitted.
  const bool hovered = ImGui::IsItemHovered();
  const bool dragged = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  const ImVec2 travel = held_item_travel();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Keeps a picture zoomed beyond the area from painting over the toolbar.
  dl->PushClipRect(min, max, true);
  dl->AddRectFilled(min, max, style_is_dark(ImGui::GetStyle()) ? IM_COL32(8, 9, 13, 255) : IM_COL32(228, 226, 220, 255));
  switch (v.phase()) {
    case ImageViewerPhase::Loading:
      centred_text(dl, min, max, kit_font(FontFamily::GeistSansMedium, 14), 14, p.muted,
                   tr("Loading...", "Chargement..."));
      // Results are picked up only when a frame is drawn, so frames must keep coming while the
      // load runs.
      v.repaint_after(std::chrono::milliseconds(100));
      break;
    case ImageViewerPhase::Failed:
      centred_text(dl, min, max, kit_font(FontFamily::GeistSansMedium, 13), 13, p.danger,
                   cannot_display_image_text(v.error()));
      break;
    case ImageViewerPhase::Loaded: {
      ImGuiIO& io = ImGui::GetIO();
      if (hovered && ImGui::IsMousePosValid()) {
        const float n = io.MouseWheel * kWheelPointsPerNotch;
        // The exponential makes a notch in and a notch out cancel each other, and keeps the factor
        // above zero. Movement of 0.1 points or less is ignored.
        if (std::abs(n) > 0.1f)
          v.zoom_about({io.MousePos.x, io.MousePos.y}, v.current_zoom(area) * std::exp(n / 200), area);
      }
      // Called even when nothing is held, because that call is what clears the flag of the last
      // pan.
      if (const std::optional<ImVec2> moved = drag_movement(dragged, travel)) v.drag_by({moved->x, moved->y}, area);
      if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        // A double click switches between the two states: a picture with a zoom of its own is
        // fitted again, a fitted one goes to 100 % around the pointer.
        if (v.zoom)
          v.fit();
        else
          v.zoom_about({io.MousePos.x, io.MousePos.y}, 1.0f, area);
      }
      // Taken after the wheel, drag and double click, so the picture is drawn where this frame's
      // input put it.
      const ViewRect r = v.image_rect(area);
      v.ensure_resolution(area);
      const LoadedImage* image = v.loaded();
      if (image->has_transparency) checkerboard(dl, r, area);
      // The clamp covers a frame index past the end. The list must hold at least one frame, since
      // size() - 1 wraps around at zero.
      const ViewerFrame& f = image->frames[std::min(v.frame_index, image->frames.size() - 1)];
      static const ImVec2 kUv[4] = {ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1)};
      // Turns the picture by shifting texture corners, which run clockwise from the top left. With
      // one turn, the screen's top left takes kUv[3], the picture's bottom left: a quarter turn to
      // the right. Adding 4 keeps the index from going negative.
      const int turn = v.rotation % 4;
      auto uv = [&](int corner) { return kUv[(corner - turn + 4) % 4]; };
      dl->AddImageQuad(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(f.texture)), to_im(r.min),
                       ImVec2(r.max.x, r.min.y), to_im(r.max), ImVec2(r.min.x, r.max.y), uv(0), uv(1), uv(2), uv(3));
      break;
    }
  }
  dl->PopClipRect();
}

void info_panel(const ImageViewer& v, const ThemePalette& p, ImVec2 area_min, ImVec2 area_max) {
  const float z = ui_zoom();
  const float margin = 12 * z, padding = 10 * z, cell = 6 * z;
  // Never wider or taller than the image area: a long path or detail is cut
  // with "…" and shown whole in its tooltip.
  const ImVec2 room(std::max(area_max.x - area_min.x - 2 * margin, 1.0f),
                    std::max(area_max.y - area_min.y - 2 * margin, 1.0f));
  ImGui::SetNextWindowPos(ImVec2(area_min.x + margin, area_min.y + margin));
  // The minimum width is itself limited to the room, so in a narrow window it cannot exceed the
  // maximum.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(420 * z, room.x), 0), room);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10 * z, 10 * z));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(p.panel));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("image_viewer_info", nullptr, flags)) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(cell, 2 * z));
    if (ImGui::BeginTable("image_info_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
      // Measured from the widest the panel may become, not its present width: the panel sizes
      // itself to its content, and cutting text to the current width would make each depend on the
      // other. With 600 of room at zoom 1, values end at 600 - 10 - 6 = 584.
      const float right = ImGui::GetWindowPos().x + room.x - padding - cell;
      for (const auto& [label, value] : image_info_rows(v)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(to_vec4(p.muted), "%s", label.c_str());
        ImGui::TableNextColumn();
        const float width = std::max(right - ImGui::GetCursorScreenPos().x, 1.0f);
        const FittedText fitted = fit_text(value, width, ImGui::GetFont(), ImGui::GetFontSize());
        ImGui::TextColored(to_vec4(p.text), "%s", fitted.text.c_str());
        // The hover test concerns the value just drawn, so no item may come between them.
        tooltip_when_cut(fitted, value, ImGui::IsItemHovered());
      }
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
  }
  // ImGui wants End after Begin whatever Begin returned, so this and the two pops stand outside
  // the condition.
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

}  // namespace

// Later assignments replace earlier ones: a toolbar click wins over Escape, and among the clicks
// convert, tested last, wins over the rest.
std::optional<ViewerAction> show_image_viewer_window(ImageViewer& v, ImVec2 min, ImVec2 max, bool keys_active,
                                                     std::span<const ViewerKeyPress> presses, ShownControls* shown) {
  std::optional<ViewerAction> action;
  v.take_result();
  if (keys_active) {
    const ImageViewerKeys k = read_image_viewer_keys(presses);
    if (k.close) action = viewer_action::Close{};
    if (k.next) v.next();
    if (k.previous) v.previous();
    if (k.first) v.first();
    if (k.last) v.last();
    // step_zoom is given no area, so the zoom keys wait until image_area has stored one.
    if (!v.last_area.empty()) {
      if (k.zoom_in) v.step_zoom(ImageViewer::kZoomInStep);
      if (k.zoom_out) v.step_zoom(ImageViewer::kZoomOutStep);
    }
    if (k.fit) v.fit();
    if (k.actual_size) v.actual_size();
    if (k.rotate_right) v.rotate_right();
    if (k.rotate_left) v.rotate_left();
    if (k.toggle_info) v.show_info = !v.show_info;
    if (k.toggle_animation) v.toggle_animation();
  }
  v.advance_animation();
  const ThemePalette p = current_palette();
  const BarClicks c = toolbar(v, p, min, max, shown);
  if (c.close) action = viewer_action::Close{};
  if (c.fullscreen) action = viewer_action::ToggleFullscreen{};
  if (c.open_with) action = viewer_action::OpenWithDefault{v.current_file()};
  if (c.convert) action = viewer_action::Convert{{v.current_file()}};
  if (c.info) v.show_info = !v.show_info;
  if (c.rotate_right) v.rotate_right();
  if (c.rotate_left) v.rotate_left();
  if (c.actual) v.actual_size();
  if (c.fit) v.fit();
  if (c.zoom_in) v.step_zoom(ImageViewer::kZoomInStep);
  if (c.zoom_out) v.step_zoom(ImageViewer::kZoomOutStep);
  if (c.animation) v.toggle_animation();
  if (c.next) v.next();
  if (c.previous) v.previous();
  const ImVec2 area_min(min.x, ImGui::GetCursorScreenPos().y);
  image_area(v, p, area_min, max);
  // Tested after both the key and the click had their chance to toggle it, so the panel appears or
  // goes in the same frame.
  if (v.show_info) info_panel(v, p, area_min, max);
  return action;
}

}  // namespace quillmoor

namespace quillmoor {

ViewerBody image_viewer_body() {
  return [](ViewerContent& content, const ViewerBodyInputs& in) -> std::optional<ViewerAction> {
    // Content that is not an ImageViewer gives null, and the body then draws nothing and asks for
    // nothing.
    auto* viewer = dynamic_cast<ImageViewer*>(&content);
    if (!viewer) return std::nullopt;
    return show_image_viewer_window(*viewer, in.min, in.max, in.keys_active, in.presses, in.shown);
  };
}

}  // namespace quillmoor

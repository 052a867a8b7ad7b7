/*
 * Draws one frame of the video player and turns keys, clicks and the wheel into calls on
 * VideoPlayer or into the one action returned to the host. A frame runs in a fixed order: library
 * setup, poll, keys, pointer activity, then the top bar, the picture and the rows below it. The
 * picture is a child window laid over an area that ImGui only paints black, so it has to be hidden
 * whenever a popup or dialog must be seen. Delayed repaint requests keep the time moving and let
 * the bars disappear without any input.
 */
#include "app/player_window/video_player_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/kit/header_bar.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/modal_input.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/viewer_window/viewer_bar_button.h"
#include "entries/paths.h"
#include "text/lang.h"
#include "video_player/video_keys.h"

namespace quillmoor {

namespace {

using namespace std::chrono_literals;

// Draws the title and its buttons, then leaves the cursor at the left edge under the title. The
// caller reads that position as the top of the picture, so the last line is part of the contract.
void video_top_bar(VideoPlayer& v, const ThemePalette& p, ImVec2 min, ImVec2 max, std::optional<ViewerAction>& action,
                   ShownControls* shown) {
  const float z = ui_zoom();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * z, 4 * z));
  HeaderTitle title;
  title.icon = "film";
  // A path without a last component gives an empty name.
  title.name = utf8_lossy(path_last_component(v.current_file()).value_or(std::string()));
  // The index counts from zero. The second of five videos at 1920x1080 gives "2 / 5 1920x1080"; a
  // playlist of one gives the dimensions alone, and nothing until they are known.
  if (v.playlist.size() > 1) title.detail = fmt::format("{} / {}", v.index + 1, v.playlist.size());
  if (v.dims_known) title.detail += (title.detail.empty() ? "" : " ") + fmt::format("{}x{}", v.width, v.height);
  // video_top_bar_actions, from the right edge; the name is cut to what they leave.
  BarRows bar("video_top_bar", header_bar_layout(min, max, title), shown);
  const DrawnTitle drawn = draw_header_title(bar, min, max, title, p);
  tooltip_when_cut(drawn.name, title.name, drawn.hovered);
  bar.item("open_with", [&] {
    if (viewer_bar_button(p, "##open_with", "app-window",
                          tr("Open with the default application", "Ouvrir avec l'application par defaut")))
      action = viewer_action::OpenWithDefault{v.current_file()};
  });
  bar.item("actions_end", [&] { toolbar_separator(p); }, BarItem::Separator);
  bar.item("close", [&] {
    if (viewer_bar_button(p, "##close", "x", tr("Close (Escape)", "Fermer (Echap)"))) action = viewer_action::Close{};
  });
  // When finish() returns true the next frame is asked for without delay.
  if (bar.finish()) request_repaint(*v.repaint_context, 0ms);
  ImGui::PopStyleVar();
  ImGui::SetCursorScreenPos(ImVec2(min.x, drawn.bottom));
}

// While the slider is held, drag_position stands in for the playing time, so playback cannot pull
// the grab away from the pointer. The seek is sent once, on release, and not for each step of the
// drag.
void video_seek_bar(VideoPlayer& v, const ThemePalette& p, float right) {
  const double shown = v.drag_position.value_or(v.time_pos);
  bar_label(FontFamily::GeistMonoMedium, 11.5f, p.text, format_video_time(shown));
  ImGui::SameLine();
  const std::string dur = format_video_time(v.duration);
  const float z = ui_zoom();
  // Leaves room for the duration label, counted as 8 per character plus 12. With the cursor at 70,
  // the right edge at 790, a five-character duration and zoom 1, the slider gets 790 - 70 - 52 =
  // 668. It never goes below 60 times the zoom.
  const float width = std::max(60.0f * z, right - ImGui::GetCursorScreenPos().x - (8.0f * float(dur.size()) + 12) * z);
  float value = static_cast<float>(shown);
  ImGui::SetNextItemWidth(width);
  // Keeps the slider's range from being empty while the duration is still zero.
  const float top = static_cast<float>(v.duration > 0.1 ? v.duration : 0.1);
  ImGui::PushStyleColor(ImGuiCol_SliderGrab, to_vec4(p.accent));
  const bool changed = ImGui::SliderFloat("##seek", &value, 0, top, "");
  ImGui::PopStyleColor();
  // Both questions are about the last item submitted, so they must be asked before the next label
  // is drawn.
  const bool active = ImGui::IsItemActive();
  const bool released = ImGui::IsItemDeactivated();
  if (active && changed) {
    v.drag_position = value;
  } else if (active) {
    // Pressed but not moved: the position is pinned once, and later frames of the same press keep
    // it.
    if (!v.drag_position) v.drag_position = value;
  } else if (released || changed) {
    // The slider was fed from drag_position, so on release that is the position the user last saw.
    // A change without a held slider has no drag position and uses the value itself.
    v.seek_absolute(v.drag_position.value_or(value));
    v.drag_position.reset();
  } else {
    v.drag_position.reset();
  }
  ImGui::SameLine();
  bar_label(FontFamily::GeistMonoMedium, 11.5f, p.muted, dur);
}

// Gives the label of the first selected track, or `none` when the list is empty or nothing in it
// is selected.
std::string selected_label(const std::vector<MpvTrack>& tracks, const char* none) {
  for (const auto& t : tracks)
    if (t.selected) return video_track_label(t);
  return none;
}

// A track menu: its icon, then the tracks, the chosen one shown; with
// `offers_none` a first entry `none` chooses no track.
void track_menu(const char* id, const char* icon, const std::vector<MpvTrack>& tracks, const char* none,
                bool offers_none, const std::function<void(std::optional<int64_t>)>& choose, const char* tip,
                const ThemePalette& p) {
  draw_icon(lucide_icon(icon, 14, p.muted));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(150 * ui_zoom());
  if (ImGui::BeginCombo(id, selected_label(tracks, none).c_str())) {
    // Worked out before any entry is drawn, so that the `none` entry is marked exactly when no
    // track was selected on opening.
    const bool any = std::any_of(tracks.begin(), tracks.end(), [](const MpvTrack& t) { return t.selected; });
    if (offers_none && ImGui::Selectable(none, !any)) choose(std::nullopt);
    // The size is read again on each turn, so a list that gets shorter after a choice ends the
    // loop early.
    for (size_t i = 0; i < tracks.size(); ++i) {
      const MpvTrack t = tracks[i];  // a copy: choosing may refresh the list
      // The index keeps entries apart when two tracks have the same label.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(video_track_label(t).c_str(), t.selected)) choose(t.id);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
}

// The controls row in reading order; in a narrow window the bar puts the
// first ones on a row below the others.
void video_controls_bar(BarRows& bar, VideoPlayer& v, const ThemePalette& p, std::optional<ViewerAction>& action) {
  // With a single video there is nowhere to go, so the previous and next buttons both receive this
  // flag.
  const bool several = v.playlist.size() >= 2;
  auto separator = [&](const char* key) { bar.item(key, [&] { toolbar_separator(p); }, BarItem::Separator); };
  bar.item("playback", [&] {
    if (viewer_bar_button(p, "##prev", "skip-back", tr("Previous video (Page Up)", "Video precedente (Pg prec)"), false,
                          several))
      v.previous();
    ImGui::SameLine();
    if (viewer_bar_button(p, "##back10", "rewind", tr("Back 10 s (Left: 5 s)", "Reculer de 10 s (Gauche : 5 s)")))
      v.seek_relative(-10);
    ImGui::SameLine();
    if (viewer_bar_button(p, "##play", v.paused ? "play" : "pause", tr("Play/pause (Space)", "Lecture/pause (Espace)")))
      v.toggle_pause();
    ImGui::SameLine();
    if (viewer_bar_button(p, "##fwd10", "fast-forward", tr("Forward 10 s (Right: 5 s)", "Avancer de 10 s (Droite : 5 s)")))
      v.seek_relative(10);
    ImGui::SameLine();
    if (viewer_bar_button(p, "##next", "skip-forward", tr("Next video (Page Down)", "Video suivante (Pg suiv)"), false,
                          several))
      v.next();
  });
  separator("playback_end");
  bar.item("volume", [&] {
    // The crossed icon also appears at volume 0 without mute, while the pressed look follows
    // v.muted alone.
    if (viewer_bar_button(p, "##mute", (v.muted || v.volume <= 0) ? "volume-x" : "volume-2",
                          tr("Mute (M)", "Couper le son (M)"), v.muted))
      v.toggle_mute();
    ImGui::SameLine();
    float vol = static_cast<float>(v.volume);
    ImGui::SetNextItemWidth(90 * ui_zoom());
    if (ImGui::SliderFloat("##volume", &vol, 0, 100, "")) {
      // The volume is stored even when there is no mpv yet; the property is sent only to an
      // existing one.
      v.volume = vol;
      if (v.mpv) mpv_set_double_async(*v.mpv, "volume", v.volume);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Volume (Up/Down, wheel)", "Volume (Haut/Bas, molette)"));
  });
  separator("volume_end");
  bar.item("speed", [&] {
    ImGui::SetNextItemWidth(64 * ui_zoom());
    if (ImGui::BeginCombo("##video_speed", ("x" + shortest_decimal(v.speed)).c_str())) {
      // Speeds are doubles, so the current step is found within a tolerance: one that differs by
      // rounding alone is still marked.
      for (double s : SPEED_STEPS)
        if (ImGui::Selectable(("x" + shortest_decimal(s)).c_str(), std::abs(s - v.speed) < 0.000001)) v.set_speed(s);
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Speed ([ and ])", "Vitesse ([ et ])"));
  });
  // A single audio track offers no choice, so the menu needs two. One subtitle track is enough for
  // its menu, because "No subtitles" is the other choice.
  if (v.audio_tracks.size() >= 2)
    bar.item("audio", [&] {
      // Without the `none` entry this menu passes on track ids only; the test on `id` is there
      // because both menus share one callback type.
      track_menu("##video_audio", "audio-lines", v.audio_tracks, tr("None", "Aucune"), false,
                 [&](std::optional<int64_t> id) { if (id) v.choose_audio(*id); }, tr("Audio track (A)", "Piste audio (A)"),
                 p);
    });
  if (!v.subtitle_tracks.empty())
    bar.item("subtitles", [&] {
      track_menu("##video_subs", "captions", v.subtitle_tracks, tr("No subtitles", "Sans sous-titres"), true,
                 [&](std::optional<int64_t> id) { v.choose_subtitle(id); }, tr("Subtitles (S)", "Sous-titres (S)"), p);
    });
  // video_window_toggles, at the right end.
  bar.item("toggles", [&] {
    if (viewer_bar_button(p, "##on_top", "pin", tr("Always on top (T)", "Toujours au premier plan (T)"), v.always_on_top))
      action = viewer_action::ToggleAlwaysOnTop{};
    ImGui::SameLine();
    if (viewer_bar_button(p, "##fullscreen", v.fullscreen ? "minimize" : "maximize",
                          tr("Full screen (F, double-click)", "Plein ecran (F, double-clic)"), v.fullscreen))
      action = viewer_action::ToggleFullscreen{};
  }, BarItem::AtRightEnd);
}

// Each flag is tested on its own, so several keys pressed in one frame all take effect, in this
// order. There is one action slot, though: Escape is tested after the on-top and full screen keys
// and replaces what they asked for.
void apply_keys(VideoPlayer& v, const VideoKeys& k, std::optional<ViewerAction>& action) {
  if (k.always_on_top) action = viewer_action::ToggleAlwaysOnTop{};
  if (k.toggle_pause) v.toggle_pause();
  if (k.forward_5) v.seek_relative(5);
  if (k.back_5) v.seek_relative(-5);
  if (k.forward_60) v.seek_relative(60);
  if (k.back_60) v.seek_relative(-60);
  if (k.volume_up) v.set_volume(v.volume + 5);
  if (k.volume_down) v.set_volume(v.volume - 5);
  if (k.toggle_mute) v.toggle_mute();
  if (k.fullscreen) action = viewer_action::ToggleFullscreen{};
  // In full screen Escape goes back to the window, and it takes another press to close the player.
  if (k.escape) action = v.fullscreen ? ViewerAction(viewer_action::ToggleFullscreen{}) : ViewerAction(viewer_action::Close{});
  if (k.next_video) v.next();
  if (k.previous_video) v.previous();
  if (k.faster) v.set_speed(speed_step_up(v.speed));
  if (k.slower) v.set_speed(speed_step_down(v.speed));
  // mpv's own cycle command picks the next track, so the track lists are not consulted here.
  if (k.cycle_subtitles) v.command({"cycle", "sid"});
  if (k.cycle_audio) v.command({"cycle", "aid"});
  if (k.frame_step) v.command({"frame-step"});
  if (k.frame_back_step) v.command({"frame-back-step"});
}

}  // namespace

// Runs once per frame. `source` is used only by the setup call, on frames where mpv_attempted is
// still false.
std::optional<ViewerAction> show_video_player_window(VideoPlayer& v, const ViewerBodyInputs& in,
                                                     const VideoLibrarySource& source) {
  std::optional<ViewerAction> action;
  // Setup needs the native window. While the host has none, mpv_attempted is left as it is and
  // another frame is requested, which tries again.
  if (!v.mpv_attempted) {
    if (in.native_window)
      v.setup(*in.native_window, source);
    else
      request_repaint(*v.repaint_context, 0ms);
  }
  const ThemePalette p = current_palette();
  // Comes before the keys and the drawing, so that both work on the values it leaves in the
  // player. Relative steps such as volume plus 5 start from those.
  v.poll();
  if (in.keys_active) {
    VideoKeys keys = video_player_keys(in.presses);
    // Escape with a track or speed list open closes the list, not the player.
    if (escape_closes_open_popup(keys.escape)) keys.escape = false;
    apply_keys(v, keys, action);
  }
  // Playback alone causes no input, so frames are requested every quarter second to move the time
  // and the slider. Paused, the picture needs none of this.
  if (v.has_library() && !v.paused) request_repaint(*v.repaint_context, 250ms);

  const ImGuiIO& io = ImGui::GetIO();
  const bool present = ImGui::IsMousePosValid();
  const std::array<float, 2> pos{io.MousePos.x, io.MousePos.y};
  const auto now = v.now();
  // Activity is a pointer that moved, came in or left. The position is compared only while the
  // pointer is present, so an absent pointer does not count as moving.
  if (present != v.pointer_present || (present && pos != v.pointer_pos)) {
    v.pointer_present = present;
    v.pointer_pos = pos;
    v.last_activity = now;
  }
  const bool idle = now - v.last_activity > 2500ms;
  // The bars go away only when all three hold: full screen, more than 2500 ms without pointer
  // activity, and playing. Pausing brings them back even if the pointer rests.
  const bool bars = !(v.fullscreen && idle && !v.paused);
  // The delay is 100 ms longer than the idle limit, so the requested frame falls after it. Without
  // that frame the bars would wait for some other repaint before going.
  if (v.fullscreen && !idle) request_repaint(*v.repaint_context, 2600ms);

  const float z = ui_zoom();
  // Full screen has no top bar even while the lower rows show, so there the picture starts at the
  // top of the window.
  ImVec2 cursor = in.min;
  if (bars && !v.fullscreen) {
    video_top_bar(v, p, in.min, in.max, action, in.shown);
    cursor = ImGui::GetCursorScreenPos();
  }
  // The controls row, placed below the seek row once that is drawn; each
  // further row it takes in a narrow window comes off the picture.
  const float row_pitch = 28 * z;
  BarRowsLayout controls;
  controls.left = in.min.x + 10 * z;
  controls.right = in.max.x - 10 * z;
  controls.first_row_left = controls.left;
  controls.row_pitch = row_pitch;
  controls.spacing = 4 * z;
  // Created before the picture is laid out, because its row count decides how much height the
  // picture loses.
  BarRows controls_bar("video_controls", controls, in.shown);
  // The seek row and the first controls row take 68, each further row 28: two rows at zoom 1 make
  // 96. With the bars hidden it is 0 and the picture reaches the bottom.
  const float controls_h = bars ? 68 * z + row_pitch * float(controls_bar.rows() - 1) : 0;
  const ImVec2 area_min(in.min.x, cursor.y);
  // Keeps some height in a very short window; ImGui does not accept an invisible button of size
  // zero.
  const ImVec2 area_max(in.max.x, std::max(cursor.y + 10 * z, in.max.y - controls_h));
  ImGui::SetCursorScreenPos(area_min);
  const bool area_clicked =
      ImGui::InvisibleButton("##video_area", ImVec2(area_max.x - area_min.x, area_max.y - area_min.y));
  // A click counts on release; the count of the press it ends says whether
  // it closed a double click (whose first click already toggled pause).
  const bool double_clicked = area_clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                              io.MouseClickedLastCount[ImGuiMouseButton_Left] == 2;
  // Read while the picture area is still the last item; the wheel below relies on it.
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(area_min, area_max, IM_COL32(0, 0, 0, 255));
  if (v.error_text) {
    ImFont* font = kit_font(FontFamily::GeistSansMedium, 13);
    const float px = 13 * z;
    const ImVec2 ts = font->CalcTextSizeA(px, FLT_MAX, 0, v.error_text->c_str());
    dl->AddText(font, px, ImVec2((area_min.x + area_max.x - ts.x) / 2, (area_min.y + area_max.y - ts.y) / 2),
                to_u32(p.danger), v.error_text->c_str());
  }
  if (double_clicked)
    action = viewer_action::ToggleFullscreen{};
  else if (area_clicked)
    v.toggle_pause();
  // A wheel movement of 1 changes the volume by 1 point and a movement of 8 is held to 5. Tiny
  // movements, such as 0.005 (0.25 after scaling), are ignored.
  if (hovered && std::abs(io.MouseWheel * 50) > 0.5f)
    v.set_volume(v.volume + std::clamp(io.MouseWheel * 50 / 50.0, -5.0, 5.0));

  // Asked before the controls are drawn; the same question after them shows whether a menu was
  // opened in this very frame.
  const bool popup = ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  // The child window would cover anything ImGui draws in the same place, so it shows only with no
  // dialog and no popup open.
  v.place_child(area_min.x, area_min.y, area_max.x, area_max.y, 1.0f, !in.dialog_open && !popup);

  if (bars) {
    ImDrawList* bg = ImGui::GetWindowDrawList();
    // Painted before the seek row and the controls, which go into the same window on top of it.
    bg->AddRectFilled(ImVec2(in.min.x, area_max.y), in.max, to_u32(p.panel));
    ImGui::SetCursorScreenPos(ImVec2(in.min.x + 10 * z, area_max.y + 4 * z));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * z, 4 * z));
    ImGui::BeginGroup();
    video_seek_bar(v, p, in.max.x - 10 * z);
    ImGui::EndGroup();
    note_shown_control(in.shown, 0, "seek");
    controls_bar.set_top(ImGui::GetCursorScreenPos().y);
    video_controls_bar(controls_bar, v, p, action);
    if (controls_bar.finish()) request_repaint(*v.repaint_context, 0ms);
    ImGui::PopStyleVar();
  }
  // A menu opened by the controls just now: hide the picture in this frame
  // already, or it covers the list for a frame.
  if (!popup && ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
    v.place_child(area_min.x, area_min.y, area_max.x, area_max.y, 1.0f, false);
  return action;
}

// The closure owns its copy of `source`, so the reference passed on each frame stays valid for as
// long as the body exists.
ViewerBody video_player_body(VideoLibrarySource source) {
  return [source = std::move(source)](ViewerContent& content, const ViewerBodyInputs& in) -> std::optional<ViewerAction> {
    auto* player = dynamic_cast<VideoPlayer*>(&content);
    if (!player) return std::nullopt;
    return show_video_player_window(*player, in, source);
  };
}

}  // namespace quillmoor

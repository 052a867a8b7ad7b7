/*
 * Draws the window of one compression job, again on each frame, from the job's current state. A
 * title row stays on top, a scrolling body shows the error, the wait or the settings, and a fixed
 * footer offers the buttons that suit that state. Settings controls write straight into the job
 * and report whether they changed something, while buttons such as Compress, Cancel and Close only
 * append the job's id to a request list. The output path and size estimate are worked out after
 * the settings are drawn, so they follow an edit in the same frame.
 */
#include "app/video_window/video_compress_window.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/kit/fonts.h"
#include "app/kit/scroll_body.h"
#include "app/kit/text_field.h"
#include "app/kit/widgets.h"
#include "app/kit/window_fit.h"
#include "app/video_window/video_draw.h"
#include "queue/operations_queue.h"
#include "text/lang.h"
#include "text/text_format.h"

namespace quillmoor {

using namespace video_draw;

namespace {

// The segmented choice: option buttons inside a 1-unit border frame.
template <class E>
bool segmented(std::string_view id, std::span<const OptionButton> options, E& value, const ThemePalette& p) {
  const float z = ui_zoom();
  // The buttons work on the plain number, so each option's number must equal the enum value it
  // stands for. `value` is written only after a change.
  uint8_t current = static_cast<uint8_t>(value);
  bool changed = false;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Insets the buttons by 2 units to leave room for the frame, which is drawn last because its
  // size is known only once the group has ended.
  ImGui::SetCursorScreenPos(ImVec2(start.x + 2 * z, start.y + 2 * z));
  ImGui::BeginGroup();
  option_button_row(id, options, current, p, changed);
  ImGui::EndGroup();
  const ImVec2 max = ImGui::GetItemRectMax();
  list->AddRect(start, ImVec2(max.x + 2 * z, max.y + 2 * z), to_u32(p.border), 4 * z);
  // Ends with an empty item below the frame, so the layout counts the frame's lower margin as used
  // space.
  ImGui::SetCursorScreenPos(ImVec2(start.x, max.y + 2 * z));
  ImGui::Dummy(ImVec2(0, 0));
  if (changed) value = static_cast<E>(current);
  return changed;
}

// `items` runs only while the list is open; it draws the entries and returns whether the choice
// changed. EndCombo may be called only when BeginCombo returned true.
bool combo_of(const char* id, std::string_view shown, auto&& items) {
  bool changed = false;
  if (ImGui::BeginCombo(id, std::string(shown).c_str())) {
    changed = items();
    ImGui::EndCombo();
  }
  return changed;
}

// Tracks are stored from 0 and shown from 1: index 1 with language "fre" reads "#2 - fre". An
// index past the list, or a stream without a language, gives the number alone.
std::string track_label(const MediaInfo& media, std::optional<size_t> track) {
  if (!track) return tr("All", "Toutes");
  if (*track < media.audio_streams.size() && !media.audio_streams[*track].language.empty())
    return fmt::format("#{} - {}", *track + 1, media.audio_streams[*track].language);
  return fmt::format("#{}", *track + 1);
}

// True when the preset or the custom width changed. The width field exists only while the preset
// is Custom, and its value is kept when another preset is picked.
bool video_resolution_combo(VideoCompressSettings& s, uint64_t id) {
  bool changed = false;
  ImGui::SetNextItemWidth(200 * ui_zoom());
  changed |= combo_of(fmt::format("##video_compress_res{}", id).c_str(), resolution_label(s.resolution), [&] {
    bool c = false;
    // The bound must cover the whole of ResolutionPreset: a value added above 7 would not be
    // listed.
    for (uint8_t v = 0; v <= 7; ++v) {
      const auto preset = static_cast<ResolutionPreset>(v);
      // Picking the entry that is already selected does not count as a change.
      if (ImGui::Selectable(resolution_label(preset).c_str(), preset == s.resolution) && preset != s.resolution) {
        s.resolution = preset;
        c = true;
      }
    }
    return c;
  });
  if (s.resolution == ResolutionPreset::Custom) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110 * ui_zoom());
    // The field edits a clamped copy. A stored width of 100 shows as 160, but the setting itself
    // stays 100 until the user moves the field.
    int width = static_cast<int>(std::clamp<uint32_t>(s.custom_width, 160, 7680));
    if (ImGui::DragInt(fmt::format("##video_compress_width{}", id).c_str(), &width, 4, 160, 7680, "%d px",
                       ImGuiSliderFlags_AlwaysClamp)) {
      s.custom_width = static_cast<uint32_t>(std::clamp(width, 160, 7680));
      changed = true;
    }
  }
  return changed;
}

// Starts a table row and leaves the cursor in the second column, so the next item drawn is the
// row's control. Call it only between BeginTable and EndTable.
void label_cell(std::string_view label) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::AlignTextToFramePadding();
  // Passes the end explicitly, since a string_view need not be null-terminated.
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::TableSetColumnIndex(1);
}

// Minimize sets the job's flag at once, while the close button only files a removal request. The
// job therefore stays valid for the rest of the frame.
void header_row(VideoCompressJob& job, const ThemePalette& p, VideoJobRequests& requests) {
  const float z = ui_zoom();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9 * z, ImGui::GetStyle().ItemSpacing.y));
  icon("film", 15, p.accent);
  ImGui::SameLine();
  text(p.text, job.source.filename().string(), FontFamily::GeistSansSemiBold, 14);
  const float right = ImGui::GetWindowContentRegionMax().x;
  // Both offsets count back from the right edge of the content, so the length of the file name
  // does not move the buttons.
  ImGui::SameLine(right - 48 * z);
  if (icon_button_at(p, "chevron-down", 13, 20, "##minimize", tr("Minimize", "Reduire"))) job.minimized = true;
  ImGui::SameLine(right - 22 * z);
  if (icon_button_at(p, "x", 14, 20, "##close", "")) requests.remove.push_back(job.id);
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 8 * z));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 6 * z));
}

// The next item of a wrapping row, `width` wide: on the same line when it
// fits before the window's right edge, else at the start of the next.
bool wrap_next(bool first, float width) {
  // True means the item starts a line, so the caller must leave out a leading separator.
  if (first) return true;
  // Measures from the last item drawn, so call this directly after it. With that item ending at
  // 500, a spacing of 8 and a right edge of 600, a width of 90 ends at 598 and stays on the line;
  // 100 wraps. Wrapping needs no call, as the cursor is already on the next line.
  const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (x + width > right) return true;
  ImGui::SameLine();
  return false;
}

// Two wrapping runs: the video facts with separators between them, then one chip per audio stream,
// starting on a line of its own.
void media_line(const MediaInfo& m, const ThemePalette& p) {
  const float z = ui_zoom();
  std::vector<std::string> items{fmt::format("{}x{}", m.width, m.height), m.video_codec,
                                 fmt::format("{:.2f} fps", m.frame_rate), format_eta(m.duration),
                                 format_size(m.file_size)};
  // A bit rate of 0 is left out; 5400000 shows as "5.4 Mb/s".
  if (m.bit_rate) items.push_back(fmt::format("{:.1f} Mb/s", double(m.bit_rate) / 1e6));
  ImFont* strong = kit_font(FontFamily::GeistSansSemiBold, ui_font_size());
  const float separator = 9 * z + ImGui::GetStyle().ItemSpacing.x;
  for (size_t i = 0; i < items.size(); ++i) {
    // Each item must be measured in the font that draws it, or the wrapping would be off: the
    // first is semi-bold, the others use the default font.
    const float width = i == 0 && strong ? kit_text_size(strong, items[i]).x : kit_text_size(items[i]).x;
    // A separator goes with the item after it, never at the start of a line.
    if (!wrap_next(i == 0, separator + width)) {
      toolbar_separator(p);
      ImGui::SameLine();
    }
    if (i == 0)
      text(p.text, items[i], FontFamily::GeistSansSemiBold, ui_font_size());
    else
      text(p.text, items[i]);
  }
  if (m.audio_streams.empty()) return;
  ImFont* caption = kit_font(FontFamily::Proportional, 11.5f);  // the chip's caption font
  for (size_t i = 0; i < m.audio_streams.size(); ++i) {
    const AudioStreamInfo& a = m.audio_streams[i];
    const std::string label = a.language.empty() ? fmt::format("{} {}ch", a.codec, a.channels)
                                                 : fmt::format("{} {} {}ch", a.language, a.codec, a.channels);
    // Reserves 14 units beyond the caption for the chip.
    const float width = (caption ? kit_text_size(caption, label).x : kit_text_size(label).x) + 14 * z;
    (void)wrap_next(i == 0, width);
    chip(p, label);
  }
}

void button_row_space() {
  const float z = ui_zoom();
  ImGui::Dummy(ImVec2(0, 4 * z));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 6 * z));
}

// Needs `job.media` to be set, as it is dereferenced unchecked; video_compress_window calls this
// only after testing it.
void ready_body(VideoCompressJob& job, const ThemePalette& p, VideoJobRequests& requests) {
  const float z = ui_zoom();
  const MediaInfo& media = *job.media;
  media_line(media, p);
  ImGui::Dummy(ImVec2(0, 6 * z));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 6 * z));
  (void)video_compress_settings_body(job.settings, media, job.id, p, requests);
  // While it runs and after it produced its file the line names what the job writes.
  const bool produced = job.outcome && job.outcome->first;
  // Before a start, and after a failed run, the path is recomputed on each frame from the current
  // settings.
  if (!job.running && !produced) job.output = video_output_path(media, job.settings);
  ImGui::Dummy(ImVec2(0, 4 * z));
  text(p.muted, job.output.string(), FontFamily::GeistMonoMedium, 11, true);
  std::string encoder_line = std::string(tr("Encoder: ", "Encodeur : ")) + choose_encoder_name(job.settings, job.encoders);
  // Without an estimate the line ends after the encoder's name.
  if (auto estimate = estimate_output_size(media, job.settings))
    encoder_line += tr("  -  Estimated size: ~", "  -  Taille estimee : ~") + format_size(*estimate);
  text(p.muted, encoder_line);
  ImGui::Dummy(ImVec2(0, 8 * z));
  ImGui::Separator();
  if (job.running) {
    ImGui::Dummy(ImVec2(0, 6 * z));
    progress_bar(p, job.percent / 100.0f, ImGui::GetContentRegionAvail().x, 6);
    text(p.muted, progress_caption(job), FontFamily::GeistMonoMedium, 11);
  } else if (job.outcome) {
    text(job.outcome->first ? p.success : p.danger, job.outcome->second, std::nullopt, 0, true);
  }
  if (!job.log.empty() && ImGui::CollapsingHeader(tr("ffmpeg log", "Journal ffmpeg"))) {
    // Shows the last 200 lines at most, newest first: of 250 lines, index 249 comes first and
    // index 50 last.
    const size_t shown = std::min<size_t>(job.log.size(), 200);
    // At most 120 high: a short log takes only its lines.
    ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 10.5f);
    // The line height includes the item spacing. At 14.5 a line and zoom 1, five lines take 72.5,
    // while nine would need 130.5 and are held to 120, where the log scrolls.
    const float line = (mono ? mono->FontSize : ImGui::GetFontSize()) + ImGui::GetStyle().ItemSpacing.y;
    ImGui::BeginChild("##ffmpeg_log", ImVec2(0, std::min(120 * z, float(shown) * line)), false);
    for (size_t i = 0; i < shown; ++i)
      text(p.muted, job.log[job.log.size() - 1 - i], FontFamily::GeistMonoMedium, 10.5f);
    ImGui::EndChild();
  }
}

// The button is drawn while the argument `r` is evaluated, so it is on screen before its name is
// recorded. Callers pass the English name whatever the language of the label, which lets tests
// look it up under one name.
bool footer_button(const Response& r, ShownControls* shown, uint64_t id, std::string name) {
  note_shown_control(shown, id, std::move(name));
  return r.clicked;
}

void cancel_button(VideoCompressJob& job, const ThemePalette& p, VideoJobRequests& requests, ShownControls* shown) {
  if (footer_button(secondary_button(p, tr("Cancel", "Annuler")), shown, job.id, "Cancel"))
    requests.cancel.push_back(job.id);
}

void close_button(VideoCompressJob& job, const ThemePalette& p, VideoJobRequests& requests, ShownControls* shown) {
  if (footer_button(secondary_button(p, tr("Close", "Fermer")), shown, job.id, "Close"))
    requests.remove.push_back(job.id);
}

// A running job offers only Cancel. A successful one offers its folder; a new or failed one offers
// Compress, so a failed job can be started again. The last two also get Close.
void ready_footer(VideoCompressJob& job, const ThemePalette& p, VideoJobRequests& requests, ShownControls* shown) {
  if (job.running) {
    cancel_button(job, p, requests, shown);
    return;
  }
  if (job.outcome && job.outcome->first) {
    if (footer_button(accent_button(p, std::nullopt, tr("Open folder", "Ouvrir le dossier")), shown, job.id,
                      "Open folder"))
      requests.open_folder.push_back(job.id);
  } else if (footer_button(accent_button(p, std::nullopt, tr("Compress", "Compresser")), shown, job.id, "Compress")) {
    requests.start.push_back(job.id);
  }
  ImGui::SameLine();
  close_button(job, p, requests, shown);
}

}  // namespace

// Edits `s` in place and returns true if a control changed it this frame. Browse is not a change:
// it only files a request under `id`, which also keeps the table and field ids of different jobs
// apart.
bool video_compress_settings_body(VideoCompressSettings& s, const MediaInfo& media, uint64_t id,
                                  const ThemePalette& p, VideoJobRequests& requests) {
  const float z = ui_zoom();
  bool changed = false;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6 * z, 4 * z));
  // BeginTable returns false when the table is not visible. The padding must still be popped then,
  // but EndTable must not be called.
  if (!ImGui::BeginTable(fmt::format("video_compress_settings{}", id).c_str(), 2)) {
    ImGui::PopStyleVar();
    return false;
  }
  // The window ignores Escape: a number typed into a slider or the width
  // field (Ctrl+click) stays, where the framework would put back the old one.
  FieldIgnoresEscape no_escape;
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);

  label_cell("Codec");
  static constexpr OptionButton codecs[] = {{0, "H.264"}, {1, "H.265"}};
  // `|=` does not short-circuit, so the control is drawn even when an earlier one has already
  // changed. With `||` the controls after a change would vanish for a frame.
  changed |= segmented("video_codec", std::span(codecs), s.hevc, p);

  label_cell(tr("Encoder", "Encodeur"));
  ImGui::SetNextItemWidth(260 * z);
  changed |= combo_of(fmt::format("##video_compress_encoder{}", id).c_str(), encoder_choice_label(s.encoder), [&] {
    bool c = false;
    // The bound must cover the whole of VideoEncoderChoice, as with the resolution list.
    for (uint8_t v = 0; v <= 5; ++v) {
      const auto choice = static_cast<VideoEncoderChoice>(v);
      if (ImGui::Selectable(encoder_choice_label(choice).c_str(), choice == s.encoder) && choice != s.encoder) {
        s.encoder = choice;
        c = true;
      }
    }
    return c;
  });

  label_cell(tr("Resolution", "Resolution"));
  changed |= video_resolution_combo(s, id);

  label_cell(tr("Quality", "Qualite"));
  // A stored quality above 100 shows as 100 and is corrected only when the slider moves. Lower
  // numbers lie at the "best" end.
  int quality = static_cast<int>(std::min<uint32_t>(s.quality, 100));
  ImGui::SetNextItemWidth(200 * z);
  if (ImGui::SliderInt(fmt::format("##video_compress_quality{}", id).c_str(), &quality, 0, 100, "%d",
                       ImGuiSliderFlags_AlwaysClamp)) {
    s.quality = static_cast<uint32_t>(quality);
    changed = true;
  }
  ImGui::SameLine();
  text(p.muted, tr("best <-> smallest", "meilleure <-> plus petit"));

  label_cell(tr("Speed", "Vitesse"));
  // The translated labels are kept in named strings, so they are still alive when segmented draws
  // the options.
  const std::string fast = tr("Fast", "Rapide"), balanced = tr("Balanced", "Equilibre"), slow = tr("Slow", "Lent");
  const OptionButton speeds[] = {{0, fast}, {1, balanced}, {2, slow}, {3, "Max"}};
  changed |= segmented("video_speed", std::span(speeds), s.speed, p);

  label_cell("Audio");
  const std::string copy = tr("Copy", "Copier"), none = tr("None", "Aucun");
  const OptionButton audio_modes[] = {{0, copy}, {1, "AAC"}, {2, none}};
  // The choice is made on a copy, so mode and bit rate are replaced together. Going from AAC at
  // 256 to Copy and back to AAC therefore gives 192, not 256.
  AudioModeKind mode = s.audio.kind;
  if (segmented("video_audio", std::span(audio_modes), mode, p)) {
    s.audio = {mode, 192};  // a new mode always starts at 192 kbit/s
    changed = true;
  }
  if (s.audio.kind == AudioModeKind::Aac) {
    ImGui::SameLine();
    int kbps = static_cast<int>(std::clamp<uint32_t>(s.audio.kbps, 32, 320));
    ImGui::SetNextItemWidth(160 * z);
    if (ImGui::SliderInt(fmt::format("##video_compress_kbps{}", id).c_str(), &kbps, 32, 320, "%d kb/s",
                         ImGuiSliderFlags_AlwaysClamp)) {
      s.audio.kbps = static_cast<uint32_t>(kbps);
      changed = true;
    }
  }

  // With one stream or none there is nothing to choose, so the row is left out and `audio_track`
  // keeps its value.
  if (media.audio_streams.size() > 1) {
    label_cell(tr("Audio track", "Piste audio"));
    ImGui::SetNextItemWidth(200 * z);
    changed |= combo_of(fmt::format("##video_compress_track{}", id).c_str(), track_label(media, s.audio_track), [&] {
      bool c = false;
      if (ImGui::Selectable(tr("All", "Toutes"), !s.audio_track) && s.audio_track) {
        s.audio_track.reset();
        c = true;
      }
      // An empty `audio_track` equals no index, so picking the first track while "All" is selected
      // does count as a change.
      for (size_t i = 0; i < media.audio_streams.size(); ++i)
        if (ImGui::Selectable(fmt::format("{}##track{}", track_label(media, i), i).c_str(), s.audio_track == i) &&
            s.audio_track != i) {
          s.audio_track = i;
          c = true;
        }
      return c;
    });
  }

  label_cell(tr("Container", "Conteneur"));
  static constexpr OptionButton containers[] = {{0, "MP4"}, {1, "MKV"}};
  changed |= segmented("video_container", std::span(containers), s.container, p);

  label_cell("");
  changed |= ImGui::Checkbox(tr("Hardware decode", "Decodage materiel"), &s.hw_decode);
  label_cell("");
  changed |= ImGui::Checkbox(tr("Allow upscaling", "Autoriser l'agrandissement"), &s.allow_upscale);

  label_cell(tr("Output", "Destination"));
  if (secondary_button(p, tr("Browse...", "Parcourir...")).clicked) requests.browse.push_back(id);
  // Reset appears only while a folder is set. Since ready_body computes the path after this grid,
  // the line below it follows in the same frame.
  if (s.output_dir) {
    ImGui::SameLine();
    if (secondary_button(p, tr("Reset", "Reinitialiser")).clicked) {
      s.output_dir.reset();
      changed = true;
    }
  }
  ImGui::EndTable();
  ImGui::PopStyleVar();
  return changed;
}

void video_compress_window(VideoCompressJob& job, const ThemePalette& p, VideoJobRequests& requests,
                           ShownControls* shown) {
  fit_next_window(ImVec2(620, 620), ImVec2(480, 380));
  // The job's id after "##" is not displayed, but keeps the windows of two jobs with the same file
  // name separate.
  const std::string title = fmt::format("{}##video_compress_{}", job.source.filename().string(), job.id);
  // Begin needs its End even when it returns false for a collapsed or clipped window.
  if (!ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse)) {
    ImGui::End();
    return;
  }
  keep_window_inside();
  header_row(job, p, requests);
  {
    // The settings scroll between the title row and the buttons, which stay.
    ScrollBody body("##video_body");
    // The order of the tests matters: an error hides the other states, and ready_body is reached
    // only once the media is known and the job is not waiting.
    if (job.analysis_error) {
      text(p.danger, std::string(tr("Cannot analyze: ", "Analyse impossible : ")) + *job.analysis_error,
           std::nullopt, 0, true);
    } else if (!job.media) {
      spinner(p, 8);
      ImGui::SameLine();
      text(p.text, tr("Analyzing video...", "Analyse de la video..."));
    } else if (job.waiting) {
      spinner(p, 8);
      ImGui::SameLine();
      text(p.text, tr("Waiting: another encode is in progress...", "En attente : un autre encodage est en cours..."));
    } else {
      ready_body(job, p, requests);
    }
    // Ends the scrolling part; what is drawn after it stays in place.
    body.footer();
    // Repeats the body's order so that buttons and text agree. During analysis no branch matches,
    // which leaves only the title row's buttons.
    if (job.analysis_error) {
      button_row_space();
      close_button(job, p, requests, shown);
    } else if (job.media && job.waiting) {
      button_row_space();
      cancel_button(job, p, requests, shown);
      ImGui::SameLine();
      close_button(job, p, requests, shown);
    } else if (job.media) {
      button_row_space();
      ready_footer(job, p, requests, shown);
    }
  }
  ImGui::End();
}

}  // namespace quillmoor

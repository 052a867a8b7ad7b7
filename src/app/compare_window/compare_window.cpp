/*
 * Draws the compare and synchronise window afresh each frame from CompareState: a scrolling block
 * of controls, the grid of rows, then a footer with the buttons and a message. Checkbox, criterion
 * and row actions are written straight into the state, while scans, copies, cancels and closing
 * are only asked for through flags in CompareRequests. compare_listing supplies the row indices to
 * draw and the counts that enable the footer's buttons. The heights of the controls and the footer
 * are known only once drawn, so each frame stores them in the window's ImGui storage and the next
 * frame lays itself out with them.
 */
#include "app/compare_window/compare_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "app/kit/modal_input.h"
#include "app/kit/fit_text.h"
#include "app/kit/flow_row.h"
#include "app/kit/fonts.h"
#include "app/kit/widgets.h"
#include "app/kit/window_fit.h"
#include "entries/paths.h"
#include "text/lang.h"
#include "text/text_format.h"
#include "text/utf8.h"

namespace quillmoor {

namespace {

// A tone without a case of its own takes the plain text colour.
Color32 tone_colour(StatusTone tone, const ThemePalette& p) {
  switch (tone) {
    case StatusTone::Accent: return p.accent;
    case StatusTone::Weak: return p.muted;
    case StatusTone::Warning: return p.warning;
    case StatusTone::Danger: return p.danger;
  }
  return p.text;
}

// A cell's text cut to its column with "…", the whole text when hovered.
void cell_text(const std::string& text, std::optional<Color32> c = std::nullopt) {
  // Without a colour the text keeps the current style's; push and pop test the same optional, so
  // the style stack stays balanced.
  if (c) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(*c));
  fitted_text(text);
  if (c) ImGui::PopStyleColor();
}

// The order here is the order on screen, and action_column_width sums the same list, so a choice
// added here widens the column too.
const SyncAction kChoices[] = {SyncAction::Nothing, SyncAction::ToRight, SyncAction::ToLeft};

// Room for all three choices side by side: the column is never narrower.
float action_column_width() {
  // Three spacings: two gaps between the three choices, plus half a spacing at each outer end.
  // With a spacing of 8 that is 16 + 4 + 4 = 24 pixels on top of the labels.
  float w = 0;
  for (SyncAction a : kChoices) w += ImGui::CalcTextSize(sync_action_label(a)).x;
  // Each choice's selectable reaches half the item spacing past its text on either side.
  return w + 3 * ImGui::GetStyle().ItemSpacing.x;
}

// A failed source named from the folder it was under.
std::string failure_name(const CompareState& state, const fs::path& source) {
  // The left root is tried first. From the root /a/b, the source /a/b/c/d.txt gives "c/d.txt",
  // which is shown; /a/x gives "../x", which lies outside, so the other root is tried. An empty
  // result means no relative path exists.
  for (const fs::path* root : {&state.left_root, &state.right_root}) {
    const fs::path rel = source.lexically_relative(*root);
    if (!rel.empty() && *rel.begin() != "..") return shown_name(utf8_lossy(rel.native()));
  }
  // Under neither root: the whole path is shown.
  return shown_name(utf8_lossy(source.native()));
}

// Greys out what follows while the button would do nothing.
bool enabled_button(bool enabled, const std::function<bool()>& draw) {
  // The button is drawn in both cases, so the layout does not jump when it becomes available. The
  // result is masked with `enabled` as well, so a disabled button cannot raise a request whatever
  // `draw` returns.
  ImGui::BeginDisabled(!enabled);
  const bool clicked = draw();
  ImGui::EndDisabled();
  return enabled && clicked;
}

// True when the user changed the row's action.
bool action_cell(CompareRow& row, size_t index, ShownControls* shown) {
  bool changed = false;
  // Every row repeats the same labels, and ImGui derives a widget's identity from its label, so
  // the row's index has to be part of the ID.
  ImGui::PushID(static_cast<int>(index));
  bool first = true;
  for (SyncAction a : kChoices) {
    // A copy needs a source: a row present only on the left offers Nothing and ToRight, never
    // ToLeft.
    if (a == SyncAction::ToRight && !row.left) continue;
    if (a == SyncAction::ToLeft && !row.right) continue;
    if (!first) ImGui::SameLine();
    first = false;
    const char* label = sync_action_label(a);
    const ImVec2 size = ImGui::CalcTextSize(label);
    // The explicit size keeps the selectable to its label; by default it would take the rest of
    // the column and leave no place for the next choice. Clicking the choice already in force is
    // not a change.
    if (ImGui::Selectable(label, row.action == a, 0, size) && row.action != a) {
      row.action = a;
      changed = true;
    }
    // The number is the enum's value, not the position among the choices drawn, so the name stays
    // the same when a choice is skipped.
    note_shown_control(shown, index, std::string("action:") + std::to_string(static_cast<int>(a)));
  }
  ImGui::PopID();
  return changed;
}

}  // namespace

// Failures come first, then the count of sidecars written, then the count of selected actions.
// show_compare_window picks the message's colour by the same order, so the two must change
// together.
std::string compare_footer_text(CompareState& state) {
  if (!state.sync_failures.empty()) {
    // Then which rows failed and why, so they can be found in the grid.
    std::string text = std::to_string(state.sync_failures.size()) +
                       tr(" error(s) during the last sync.", " erreur(s) lors de la derniere synchronisation.");
    // A space precedes the first failure and "; " each later one: "2 error(s) during the last
    // sync. a.txt: denied; b/c.txt: disk full".
    for (size_t i = 0; i < state.sync_failures.size(); ++i) {
      const auto& [source, error] = state.sync_failures[i];
      text += (i ? "; " : " ") + failure_name(state, source) + ": " + shown_name(error);
    }
    return text;
  }
  // Tests whether a count is present, not its value: a run that wrote none still reports 0.
  if (state.sha256_written)
    return std::to_string(*state.sha256_written) + tr(" .sha256 file(s) written.", " fichier(s) .sha256 ecrit(s).");
  return std::to_string(compare_listing(state).actions) + tr(" action(s) selected", " action(s) selectionnee(s)");
}

// Flags in `requests` are only raised here, never lowered, so the caller has to clear them between
// frames. `shown` may be null and is passed on as it is.
void show_compare_window(CompareState& state, CompareRequests& requests, const ThemePalette& p, ShownControls* shown) {
  const float z = ui_zoom();
  fit_next_window(ImVec2(780, 560));
  // The name is not translated because ImGui identifies the window by it: its position and stored
  // heights survive a change of language. The title the user reads is drawn by dialog_header.
  if (ImGui::Begin("Comparer / Synchroniser", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    keep_window_inside();
    if (dialog_header(p, "git-compare-arrows", p.accent, tr("Compare / Sync", "Comparer / Synchroniser")) ||
        escape_closes_this_window())
      requests.close = true;
    // The controls between the title and the grid scroll when the window is
    // too small for them (a small main window, a large zoom); the grid keeps
    // its header and three lines in view below them, the footer stays.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const float three_lines = 3 * ImGui::GetFontSize() + 1;
    const float grid_least = ImGui::GetFrameHeight() + three_lines;
    // Last frame's footer height; the first frame has none and assumes one row of buttons plus a
    // margin.
    const ImGuiID footer_key = ImGui::GetID("compare_footer_height");
    const float footer_h = ImGui::GetStateStorage()->GetFloat(footer_key, ImGui::GetFrameHeightWithSpacing() + 12 * z);
    const float room = ImGui::GetContentRegionAvail().y - ImGui::GetStyle().ItemSpacing.y;
    // The separator and the spacing around the grid.
    const float between = 5 * ImGui::GetStyle().ItemSpacing.y + 2;
    const ImGuiID controls_key = ImGui::GetID("compare_controls_height");
    // The controls take the height they needed last frame, at least one line, up to what the
    // grid's minimum and the footer leave, though that limit never drops below three lines. With
    // 90 needed, grid_least 65, footer_h 40 and between 42: a room of 500 leaves 353, so they get
    // 90; a room of 200 leaves 53, and they scroll.
    const float controls_h = std::min(std::max(ImGui::GetStateStorage()->GetFloat(controls_key, line), line),
                                      std::max(room - grid_least - footer_h - between, three_lines));
    ImGui::BeginChild("compare_body", ImVec2(0, controls_h));
    // The folders end in "…" where the window is narrower (whole in a
    // tooltip); the rows of controls wrap.
    fitted_text(tr("Left: ", "Gauche : ") + shown_name(utf8_lossy(state.left_root.native())));
    fitted_text(tr("Right: ", "Droite : ") + shown_name(utf8_lossy(state.right_root.native())));

    FlowRow actions("compare_actions");
    actions.item("again", [&] {
      // A new comparison has to wait for a running scan or sync; hashing does not hold it back.
      if (enabled_button(!state.scanning && !state.syncing,
                         [&] { return secondary_button(p, tr("Compare again", "Comparer a nouveau")).clicked; }))
        requests.compare_again = true;
      note_shown_control(shown, 0, "Compare again");
    });
    actions.item("identical",
                 [&] { ImGui::Checkbox(tr("Show identical", "Afficher les identiques"), &state.show_identical); });
    if (state.scanning)
      actions.item("scanning", [&] {
        busy_spinner(p);
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(
            (std::to_string(state.scan_files) + tr(" file(s) scanned...", " fichier(s) analyse(s)...")).c_str());
        ImGui::SameLine();
        if (secondary_button(p, tr("Cancel", "Annuler")).clicked) requests.cancel_scan = true;
        note_shown_control(shown, 0, "Cancel scan");
      });
    if (state.syncing)
      actions.item("syncing", [&] {
        busy_spinner(p);
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted((std::to_string(state.sync_copied) + " / " + std::to_string(state.sync_total) +
                                tr(" copy(ies)...", " copie(s)..."))
                                   .c_str());
      });

    FlowRow criterion("compare_criterion");
    criterion.item("choice", [&] {
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(tr("Criterion:", "Critere :"));
      ImGui::SameLine();
      const OptionButton options[] = {{0, tr("Size and date", "Taille et date")}, {1, "SHA-256"}};
      // The option strip works with the numbers in `options`, so the flag is turned into 0 or 1
      // here and back after the strip is drawn.
      uint8_t current = state.use_sha256 ? 1 : 0;
      bool changed = false;
      // A 1-point frame 2 points outside the strip.
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 2 * z);
      // The group makes the whole strip one item, so that the rectangle read after it covers all
      // the options and not just the last.
      ImGui::BeginGroup();
      option_button_row("compare_criterion", options, current, p, changed);
      ImGui::EndGroup();
      // Has to be read before the Dummy below, which becomes the last item in its turn.
      const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
      ImGui::GetWindowDrawList()->AddRect(ImVec2(lo.x - 2 * z, lo.y - 2 * z), ImVec2(hi.x + 2 * z, hi.y + 2 * z),
                                          to_u32(p.border), 4 * z, 0, 1.0f);
      // The frame's right side is the row's too.
      ImGui::SameLine(0, 0);
      ImGui::Dummy(ImVec2(2 * z, 0));
      note_shown_control(shown, 0, "criterion");
      state.use_sha256 = current == 1;
    });
    if (state.hashing) {
      criterion.item("hashing", [&] {
        busy_spinner(p);
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted((std::to_string(state.hash_files_done) + " / " +
                                std::to_string(state.hash_files_total) + tr(" file(s) read - ", " fichier(s) lus - ") +
                                format_size(state.hash_bytes_done))
                                   .c_str());
        ImGui::SameLine();
        if (secondary_button(p, tr("Cancel", "Annuler")).clicked) requests.cancel_hashing = true;
        note_shown_control(shown, 0, "Cancel hashing");
      });
      // No files to read gives an empty bar instead of a division by zero; 3 of 12 gives 0.25.
      const float fraction =
          state.hash_files_total == 0
              ? 0.0f
              : std::min(1.0f, static_cast<float>(state.hash_files_done) / static_cast<float>(state.hash_files_total));
      // The empty text replaces the percentage ImGui would otherwise write over a bar this thin.
      ImGui::ProgressBar(fraction, ImVec2(-1, 4 * z), "");
    } else if (state.use_sha256 && !state.rows.empty()) {
      // A count, not a control: cut rather than given a line of its own,
      // so that the grid starts as high as it can.
      ImGui::SameLine();
      ImGui::AlignTextToFramePadding();
      fitted_text(std::to_string(compare_listing(state).fingerprinted) +
                  tr(" fingerprint(s) computed", " empreinte(s) calculee(s)"));
    }

    {
      // The height the controls really took, including what is scrolled out of view, since both
      // cursor positions move with the scroll. It must be read while the child is still the
      // current window, and stored after EndChild, because the storage read at the top belongs to
      // the parent.
      const ImGuiWindow* controls = ImGui::GetCurrentWindow();
      const float held = controls->DC.CursorMaxPos.y - controls->DC.CursorStartPos.y;
      ImGui::EndChild();
      ImGui::GetStateStorage()->SetFloat(controls_key, held);
    }
    ImGui::Separator();
    // The grid scrolls both ways when its columns need more than the width.
    const float grid_h =
        std::clamp(room - controls_h - footer_h - between, grid_least, 360 * z);
    // The grid takes the room left, from grid_least up to 360 points. std::clamp needs its lower
    // bound not to exceed the upper, so grid_least has to stay below 360 * z.
    ImGui::BeginChild("compare_scroll", ImVec2(0, grid_h), false, ImGuiWindowFlags_HorizontalScrollbar);
    const float action_w = action_column_width();
    // Five columns of 70 points on average, plus the actions, is the least width. At zoom 1 with
    // action_w 200 that is 550: a 760 wide child is filled, a 400 wide one scrolls sideways.
    const float table_w = std::max(ImGui::GetContentRegionAvail().x, action_w + 5 * 70 * z);
    if (ImGui::BeginTable("compare_grid", 6,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_Resizable,
                          ImVec2(table_w, 0))) {
      const char* heads[] = {tr("Path", "Chemin"), tr("Status", "Etat"),   tr("Left", "Gauche"),
                             tr("Right", "Droite"), tr("Fingerprint (first 12)", "Empreinte (12 premiers)"),
                             "Action"};
      // The path takes what the sizes and the action choices leave.
      const float weights[] = {3.0f, 1.6f, 0.8f, 0.8f, 1.4f};
      // The weights add up to 7.6 and share what the fixed action column leaves: of 760 pixels,
      // padding aside, the path gets 300 and each size 80.
      for (size_t c = 0; c < 5; ++c) ImGui::TableSetupColumn(heads[c], ImGuiTableColumnFlags_WidthStretch, weights[c]);
      ImGui::TableSetupColumn(heads[5], ImGuiTableColumnFlags_WidthFixed, action_w);
      ImGui::TableHeadersRow();
      // May be null, in which case the fingerprints use the current font; hence the test around
      // both the push and the pop.
      ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 11);
      // Only the rows in view are drawn.
      const std::vector<uint32_t>& listed = compare_listing(state).shown;
      bool action_changed = false;
      ImGuiListClipper clipper;
      // The clipper takes all rows to be as high as the first it measures, so cells must stay on
      // one line; a wrapping cell would upset the scrolling.
      clipper.Begin(static_cast<int>(listed.size()));
      while (clipper.Step()) {
        for (int at = clipper.DisplayStart; at < clipper.DisplayEnd; ++at) {
          // `at` is a place in the filtered listing, `i` the row's index in state.rows. IDs and
          // noted controls use `i`, so they stay with the row when the filter changes.
          const size_t i = listed[static_cast<size_t>(at)];
          CompareRow& row = state.rows[i];
          const RowStatusText status = row_status_text(row, state.use_sha256);
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          cell_text(shown_name(utf8_lossy(row.path.native())));
          ImGui::TableNextColumn();
          cell_text(status.text, tone_colour(status.tone, p));
          ImGui::TableNextColumn();
          // A side without the file leaves its cell blank, but the column is still stepped over so
          // that later cells keep their place.
          if (row.left) cell_text(format_size(row.left->size));
          ImGui::TableNextColumn();
          if (row.right) cell_text(format_size(row.right->size));
          ImGui::TableNextColumn();
          if (mono) ImGui::PushFont(mono);
          if (!status.fingerprint.empty()) cell_text(status.fingerprint);
          if (mono) ImGui::PopFont();
          ImGui::TableNextColumn();
          action_changed |= action_cell(row, i, shown);
        }
      }
      // Raised once, after the loop, so the version does not move while `listed` is being walked,
      // and before the footer asks compare_listing for its counts.
      if (action_changed) ++state.rows_version;
      ImGui::EndTable();
      // The last row's bottom edge stays in view when the list is scrolled to its end.
      ImGui::Dummy(ImVec2(0, 2 * z));
    }
    ImGui::EndChild();

    const float footer_top = ImGui::GetCursorPosY();
    // Asked after the grid, as an action may just have been changed there. Hashing does not block
    // applying.
    const bool can_apply = compare_listing(state).actions > 0 && !state.scanning && !state.syncing;
    if (enabled_button(can_apply, [&] { return accent_button(p, "check", tr("Apply", "Appliquer")).clicked; }))
      requests.apply = true;
    note_shown_control(shown, 0, "Apply");
    if (state.use_sha256) {
      // Needs at least one computed fingerprint, and waits until hashing has ended.
      const bool any_digest = compare_listing(state).fingerprinted > 0;
      ImGui::SameLine();
      if (enabled_button(any_digest && !state.hashing, [&] {
            return secondary_button(p, "file-down", tr("Write a .sha256", "Ecrire un .sha256")).clicked;
          }))
        requests.write_sidecars = true;
      note_shown_control(shown, 0, "Write a .sha256");
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // Same order of cases as compare_footer_text: failures win over a sidecar count left in the
    // state.
    const Color32 colour = !state.sync_failures.empty() ? p.danger : state.sha256_written ? p.success : p.muted;
    cell_text(compare_footer_text(state), colour);
    note_shown_control(shown, 0, "footer message");
    // Includes the spacing after the last item; the next frame reserves this much below the grid.
    ImGui::GetStateStorage()->SetFloat(footer_key, ImGui::GetCursorPosY() - footer_top);
  }
  // ImGui wants End after every Begin, even when Begin returned false, so it stays outside the
  // block.
  ImGui::End();
}

}  // namespace quillmoor

/*
 * Draws the batch rename options, a two-column preview of old and new names, and the Apply and
 * Cancel buttons. The window is redrawn each frame from the dialog's state: the option widgets
 * write into it and report whether they changed something, and one recompute then refreshes the
 * preview before it is drawn. The conflict check comes after that, so Apply is judged on the
 * options as they stand in this frame. Apply hands over the pairs that change; nothing is renamed
 * here.
 */
#include "app/actions/batch_rename_dialog.h"

#include <imgui.h>

#include <algorithm>

#include "app/actions/dialogs.h"
#include "app/kit/fit_text.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/scroll_body.h"
#include "app/kit/text_field.h"
#include "app/kit/widgets.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

// Ends on SameLine, so the next widget drawn lands to the right of the text.
void label(const char* text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::SameLine();
}

// True in the frame the number changes. The value is not limited here: zero and negative numbers
// pass.
bool int64_field(const char* id, int64_t& value) {
  ImGui::SetNextItemWidth(90 * ui_zoom());
  FieldIgnoresEscape no_escape;  // the window ignores Escape: the typed number stays
  return ImGui::InputScalar(id, ImGuiDataType_S64, &value);
}

const char* before_name_text() { return tr("Before the name", "Avant le nom"); }
const char* after_name_text() { return tr("After the name", "Apres le nom"); }

}  // namespace

float batch_rename_first_width() {
  // Wide enough for the numbering row, the widest, so that "Position" shows
  // without scrolling sideways; the other rows are narrower.
  const ImGuiStyle& st = ImGui::GetStyle();
  const float z = ui_zoom();
  auto text = [](const char* t) { return ImGui::CalcTextSize(t).x; };
  const float check = ImGui::GetFrameHeight() + st.ItemInnerSpacing.x + text(tr("Numbering", "Numerotation"));
  const float labels = text(tr("Start:", "Debut :")) + text(tr("Step:", "Pas :")) + text(tr("Digits:", "Chiffres :"));
  const float fields = 3 * 90 * z + 150 * z + st.ItemInnerSpacing.x + text("Position");
  // Eight items stand in the row (check box, three labels, three number fields, the combo), hence
  // seven gaps. The 90 and 150 above repeat the widths set in batch_rename_window and must follow
  // them.
  const float row = check + labels + fields + 7 * st.ItemSpacing.x;
  return std::max(640 * z, row + 4 * st.WindowPadding.x + st.ScrollbarSize);
}

void batch_rename_window(dialog::BatchRename& d, DialogFrame& frame) {
  BatchRenameState& s = d.state;
  const ThemePalette p = current_palette();
  dialog_min_width(600);
  if (dialog_header(p, "pencil-ruler", p.accent, tr("Batch rename", "Renommage par lot"))) frame.close_requested = true;
  // The options and the preview scroll (sideways too, in a small window or
  // at a large zoom) under the title; Apply and Cancel stay below them.
  ScrollBody body("##batch_body", 0, ImGuiWindowFlags_HorizontalScrollbar);
  // Gathered with |= rather than ||, which would skip drawing the remaining widgets once one had
  // changed.
  bool changed = false;

  label(tr("Find:", "Rechercher :"));
  changed |= dialog_text_field("##find", s.find, d.stand_ins, 180 * ui_zoom());
  ImGui::SameLine();
  label(tr("Replace with:", "Remplacer par :"));
  changed |= dialog_text_field("##replace", s.replace, d.stand_ins, 180 * ui_zoom());
  changed |= ImGui::Checkbox(tr("Regular expression", "Expression reguliere"), &s.use_regex);
  ImGui::SameLine();
  changed |= ImGui::Checkbox(tr("Case sensitive", "Respecter la casse"), &s.case_sensitive);
  ImGui::Separator();

  label(tr("Prefix:", "Prefixe :"));
  changed |= dialog_text_field("##prefix", s.prefix, d.stand_ins, 180 * ui_zoom());
  ImGui::SameLine();
  label(tr("Suffix:", "Suffixe :"));
  changed |= dialog_text_field("##suffix", s.suffix, d.stand_ins, 180 * ui_zoom());
  ImGui::Separator();

  changed |= ImGui::Checkbox(tr("Numbering", "Numerotation"), &s.numbering);
  ImGui::BeginDisabled(!s.numbering);
  ImGui::SameLine();
  label(tr("Start:", "Debut :"));
  changed |= int64_field("##start", s.start);
  ImGui::SameLine();
  label(tr("Step:", "Pas :"));
  changed |= int64_field("##step", s.step);
  ImGui::SameLine();
  label(tr("Digits:", "Chiffres :"));
  // Limited for display only: a stored 12 shows as 8 and stays 12 until the field is edited. An
  // edit is limited again before it is stored, so a typed 0 becomes 1.
  int digits = static_cast<int>(std::clamp<int64_t>(s.digits, 1, 8));
  ImGui::SetNextItemWidth(90 * ui_zoom());
  bool digits_changed = false;
  {
    FieldIgnoresEscape no_escape;
    digits_changed = ImGui::InputInt("##digits", &digits);
  }
  if (digits_changed) {
    s.digits = std::clamp(digits, 1, 8);
    changed = true;
  }
  ImGui::SameLine();
  const char* before = before_name_text();
  const char* after = after_name_text();
  ImGui::SetNextItemWidth(150 * ui_zoom());
  if (ImGui::BeginCombo("Position", s.number_after ? after : before)) {
    if (ImGui::Selectable(before, !s.number_after)) { s.number_after = false; changed = true; }
    if (ImGui::Selectable(after, s.number_after)) { s.number_after = true; changed = true; }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  ImGui::Separator();

  label(tr("Case:", "Casse :"));
  const std::pair<CaseMode, const char*> cases[] = {
      {CaseMode::Unchanged, tr("Unchanged", "Inchangee")},
      {CaseMode::Upper, tr("UPPERCASE", "MAJUSCULES")},
      {CaseMode::Lower, tr("lowercase", "minuscules")},
      {CaseMode::Title, tr("Title Case", "Premiere Lettre")},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (i) ImGui::SameLine();
    // A click on the button already chosen also returns true; the second test spares a recompute
    // then.
    if (ImGui::RadioButton(cases[i].second, s.case_mode == cases[i].first) && s.case_mode != cases[i].first) {
      s.case_mode = cases[i].first;
      changed = true;
    }
  }
  // Must stay after the last option and before the count, the rows and the conflict check, which
  // read the result.
  if (changed) compute_batch_rename(s);
  ImGui::Separator();

  ImGui::TextUnformatted(batch_rename_count_text(s.preview.size()).c_str());
  // Grows with the rows up to a cap: at zoom 1 and a line of 17, 5 rows take 93, while 20 would
  // take 348 and get 220, the rest scrolling.
  const float height = std::min(220 * ui_zoom(), ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(s.preview.size()) + 8 * ui_zoom());
  ImGui::BeginChild("##preview_scroll", ImVec2(0, height), false);
  // EndTable belongs inside this test, as ImGui wants it only after a BeginTable that returned
  // true; EndChild below is called either way.
  if (ImGui::BeginTable("batch_rename_preview", 2, ImGuiTableFlags_RowBg)) {
    const Color32 error = p.danger;
    for (const BatchRenameRow& row : s.preview) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      fitted_text(batch_rename_display_text(batch_rename_current_name(row.path)));
      ImGui::TableNextColumn();
      const std::string shown = batch_rename_display_text(row.new_name);
      if (row.conflict) {
        draw_icon(lucide_icon("triangle-alert", 12, error));
        ImGui::SameLine(0, 4 * ui_zoom());
        ImGui::PushStyleColor(ImGuiCol_Text, to_u32(error));
        fitted_text(shown);
        ImGui::PopStyleColor();
      } else {
        fitted_text(shown);
      }
    }
    ImGui::EndTable();
  }
  ImGui::EndChild();
  body.footer();

  const bool conflict = batch_rename_has_conflict(s);
  bool apply = false, cancel = false;
  std::optional<DialogNote> note;
  const std::string warning(batch_rename_conflict_warning());
  if (conflict) note = DialogNote{p.danger, warning};
  dialog_footer(note, [&] {
    ImGui::BeginDisabled(conflict);
    // The conflict is tested after the call, so footer_button records the button's rectangle even
    // while Apply is blocked.
    apply = footer_button(frame, "apply", accent_button(p, "check", tr("Apply", "Appliquer"))) && !conflict;
    ImGui::EndDisabled();
    ImGui::SameLine();
    cancel = footer_button(frame, "cancel", secondary_button(p, tr("Cancel", "Annuler")));
  });
  // dialog_footer has already run the callback, so both flags are settled here.
  if (apply) frame.confirm(action::BatchApply{s.side, batch_rename_changed_pairs(s)});
  if (cancel) frame.close_requested = true;
}

}  // namespace quillmoor

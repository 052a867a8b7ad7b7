/*
 * Draws one operation of the transfer queue: a title line with its buttons, then the lines that
 * fit its state. The operation is read-only here. Each click or edit is noted in QueuePanelOutput
 * together with the operation's id, and nothing is carried out while drawing. job_row_state picks
 * both the set of buttons and the lines below, so the helpers for conflicts and recycle bin
 * failures can count on their pending data being there.
 */
#include "app/transfers/job_row.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/kit/fonts.h"
#include "app/transfers/transfers_draw.h"
#include "text/lang.h"
#include "queue/queue_text.h"
#include "text/text_format.h"

namespace quillmoor {

using namespace transfers_draw;
namespace conflict = quillops::conflict;

namespace {

// The button helper returns the position of the clicked icon in the list given to it, so the order
// of each list and the tests below it must change together.
void title_line(const QueuedOperation& op, JobRowState state, const ThemePalette& p, QueuePanelOutput& out,
                float right, const Recorder& rec) {
  icon(operation_kind_icon(op.kind), 14, p.accent);
  ImGui::SameLine();
  text(p.text, kit_shown_text(op.label));
  ImGui::SameLine();
  text(p.muted, kind_title_id(op.id), FontFamily::GeistMonoMedium, 11);
  if (state == JobRowState::Waiting) {
    if (auto i = right_icon_buttons(p, {"x", "play", "chevron-down", "chevron-up"}, right, op.id, rec)) {
      if (*i == 0) out.cancel_ids.push_back(op.id);
      else if (*i == 1) out.start_now_ids.push_back(op.id);
      else out.moves.emplace_back(op.id, *i == 2 ? 1 : -1);
    }
  } else if (state == JobRowState::Running) {
    if (auto i = right_icon_buttons(p, {"x", op.paused ? "play" : "pause"}, right, op.id, rec)) {
      if (*i == 0) out.cancel_ids.push_back(op.id);
      else out.pause_toggle_ids.push_back(op.id);
    }
  } else if (right_icon_buttons(p, {"x"}, right, op.id, rec)) {
    // There is just one button in the remaining states, so it is enough that some position came
    // back. Finished rows use the same cancel list as waiting and running ones.
    out.cancel_ids.push_back(op.id);
  }
}

// Needs op.pending_conflict to be set, since it is read without a test; the row calls this for the
// Conflict state only.
void conflict_lines(const QueuedOperation& op, const ThemePalette& p, QueuePanelOutput& out, const Recorder& rec) {
  const float z = zoom();
  icon("triangle-alert", 13, p.warning);
  ImGui::SameLine();
  text_fitted(p.warning, std::string(tr("Already exists: ", "Existe deja : ")) + lossy_text(*op.pending_conflict),
              line_right() - ImGui::GetCursorScreenPos().x);
  // The name and the answers start a line of their own: they keep their
  // places from one question to the next, whatever the length of the path.
  std::string name = op.conflict_name;
  ImGui::SetNextItemWidth(180 * z);
  // The field edits a local copy because the operation is const. The edit is passed on through
  // `out`, and must be applied there to still be in op.conflict_name on the next frame.
  if (conflict_name_field(name, op.id, rec)) out.conflict_name_edits.emplace_back(op.id, name);
  flow(text_button_width(tr("Replace", "Remplacer")));
  // The translated label is what the user sees; the English word passed beside it is the same in
  // both languages.
  if (text_button(p, tr("Replace", "Remplacer"), "Replace", op.id, rec))
    out.conflict_answer = std::make_pair(op.id, quillops::ConflictAnswer(conflict::Overwrite{}));
  flow(text_button_width(tr("Skip", "Ignorer")));
  if (text_button(p, tr("Skip", "Ignorer"), "Skip", op.id, rec))
    out.conflict_answer = std::make_pair(op.id, quillops::ConflictAnswer(conflict::Skip{}));
  flow(text_button_width(tr("Rename", "Renommer")));
  if (text_button(p, tr("Rename", "Renommer"), "Rename", op.id, rec))
    out.conflict_answer = std::make_pair(op.id, quillops::ConflictAnswer(conflict::Rename{name}));
}

// Needs op.pending_trash_failed to be set, which holds for the one state that leads here.
void trash_lines(const QueuedOperation& op, const ThemePalette& p, QueuePanelOutput& out, const Recorder& rec) {
  const auto& [path, message] = *op.pending_trash_failed;
  icon("triangle-alert", 13, p.warning);
  ImGui::SameLine();
  text(p.warning,
       fmt::format("{}{} ({})", tr("Cannot move to Recycle Bin: ", "Impossible de mettre a la corbeille : "),
                   lossy_text(path), message),
       std::nullopt, 0, true);
  // The position in this table is the answer itself: 0 deletes, 1 deletes all, 2 skips, 3 skips
  // all. Changing the order changes what a click means to the reader of recycle_bin_answer.
  const std::pair<const char*, const char*> choices[] = {{"Delete permanently", "Supprimer definitivement"},
                                                         {"Delete permanently (all)", "Supprimer definitivement tout"},
                                                         {"Skip", "Ignorer"},
                                                         {"Skip all", "Ignorer tout"}};
  for (uint8_t value = 0; value < 4; ++value) {
    flow(text_button_width(tr(choices[value].first, choices[value].second)), value == 0);
    if (text_button(p, tr(choices[value].first, choices[value].second), choices[value].first, op.id, rec))
      out.recycle_bin_answer = std::make_pair(op.id, value);
  }
}

// A missing time, or an end before the start, counts as 0 seconds instead of giving a negative
// duration.
double seconds_between(const std::optional<Instant>& a, const std::optional<Instant>& b) {
  if (!a || !b || *b < *a) return 0.0;
  return std::chrono::duration<double>(*b - *a).count();
}

void running_lines(const QueuedOperation& op, const ThemePalette& p, Instant now) {
  const float z = zoom();
  // Keeps 170 at zoom 1 for the speed beside the bar: a row 600 wide gets a bar of 430.
  progress_bar(p, operation_progress_fraction(op), ImGui::GetContentRegionAvail().x - 170 * z, false);
  ImGui::SameLine();
  std::string speed;
  // The paused text takes precedence over any rate. With neither, the text stays empty.
  if (op.paused) speed = tr("paused", "en pause");
  else if (auto rate = rate_text(op, now, false)) speed = *rate;
  text(p.muted, speed, FontFamily::GeistMonoMedium, 11);

  // With no known byte total the sizes are left out and the line reads like "3 / 10 file(s)".
  std::string detail = op.bytes_total != 0
                           ? fmt::format("{} / {}{}{} / {}", op.files_done, op.files_total,
                                         tr(" file(s) \u00b7 ", " fichier(s) \u00b7 "), format_size(op.bytes_done),
                                         format_size(op.bytes_total))
                           : fmt::format("{} / {}{}", op.files_done, op.files_total, tr(" file(s)", " fichier(s)"));
  if (!op.current_item.empty()) detail += "  \u00b7  " + op.current_item;
  // One line, shortened with an ellipsis by the clipping renderer.
  ImFont* font = kit_font(FontFamily::GeistMonoMedium, 11);
  // Pushed before the line height is taken, so that the measured height and the drawn text use the
  // same font. The pop at the end has the same condition.
  if (font) ImGui::PushFont(font);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float height = ImGui::GetTextLineHeight();
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.muted));
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), pos, ImVec2(pos.x + width, pos.y + height), pos.x + width,
                            pos.x + width, detail.c_str(), detail.c_str() + detail.size(), nullptr);
  ImGui::PopStyleColor();
  // The ellipsis call only paints. This reserves the space, without which the next item would be
  // drawn over the line.
  ImGui::Dummy(ImVec2(width, height));
  if (font) ImGui::PopFont();
}

}  // namespace

void ops_queue_job_row(const QueuedOperation& op, const ThemePalette& p, QueuePanelOutput& out, Instant now,
                       float right, ShownControls* shown) {
  const Recorder rec{shown};
  const JobRowState state = job_row_state(op);
  // The buttons of all rows have the same names, so the operation's id keeps them apart. Every
  // case below leaves the switch with a break and so reaches the matching PopID.
  ImGui::PushID(reinterpret_cast<const void*>(static_cast<uintptr_t>(op.id)));
  title_line(op, state, p, out, right, rec);
  switch (state) {
    case JobRowState::Waiting: pill(p.transparent, std::nullopt, p.muted, waiting_text(op)); break;
    case JobRowState::Conflict: conflict_lines(op, p, out, rec); break;
    case JobRowState::TrashFailed: trash_lines(op, p, out, rec); break;
    case JobRowState::Cancelled: text(p.muted, tr("Canceled.", "Annulee.")); break;
    case JobRowState::FailedInPart: {
      // The total is failures plus successes: 2 errors and 8 files done read "2 error(s) out of 10
      // item(s)."
      const size_t e = op.errors.size();
      text(p.danger, english() ? fmt::format("{} error(s) out of {} item(s).", e, e + op.files_done)
                               : fmt::format("{} erreur(s) sur {} element(s).", e, e + op.files_done));
      break;
    }
    case JobRowState::Done:
      icon("circle-check", 14, p.success);
      ImGui::SameLine();
      // The last figure is the time from start to end, which is 0 seconds if either was not
      // recorded.
      text(p.muted,
           fmt::format("{}{}{} \u00b7 {}", op.files_done, tr(" item(s) \u00b7 ", " element(s) \u00b7 "),
                       format_size(op.bytes_done), format_eta(seconds_between(op.started_at, op.ended_at))),
           FontFamily::GeistMonoMedium, 11);
      break;
    case JobRowState::Running: running_lines(op, p, now); break;
  }
  ImGui::PopID();
}

}  // namespace quillmoor

// The expanded queue panel: header with counts and the per-disk badge, one
// job row per record, footer with totals, "Clear finished" and "Pause all".
#include <fmt/format.h>

#include <cfloat>

#include "app/transfers/job_row.h"
#include "app/transfers/transfers.h"
#include "app/transfers/transfers_draw.h"
#include "text/lang.h"
#include "text/text_format.h"

namespace quillmoor {

using namespace transfers_draw;

namespace {

// A full-width line of at least 32 high with 12 of side margin, its
// tallest item (`content_h` high) centred in it. Drawn with no vertical
// item spacing.
float bar_line_pad(float content_h) { return std::max(0.0f, (32 * zoom() - content_h) / 2); }
float bar_line_height(float content_h) { return content_h + 2 * bar_line_pad(content_h); }
void begin_bar_line(float content_h) {
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12 * zoom());
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, bar_line_pad(content_h)));
}
void end_bar_line(float content_h) {
  ImGui::Dummy(ImVec2(0, bar_line_pad(content_h)));
  ImGui::EndGroup();
}
// The header's tallest item is its 20-point close button; the footer's, its buttons.
float header_content_height() { return 20 * zoom(); }
float footer_content_height() { return text_button_height(); }

void header(const OperationsQueue& queue, const ThemePalette& p, QueuePanelOutput& out, float right,
            const Recorder& rec) {
  const float z = zoom();
  const QueueCounts counts = queue_counts(queue);
  begin_bar_line(header_content_height());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9 * z, ImGui::GetStyle().ItemSpacing.y));
  icon("list-ordered", 15, p.accent);
  ImGui::SameLine();
  text(p.text, "Operations", FontFamily::GeistSansSemiBold, 13);
  ImGui::SameLine();
  const std::string count_text = english()
                                     ? fmt::format("{} running \u00b7 {} waiting", counts.running, counts.waiting)
                                     : fmt::format("{} en cours \u00b7 {} en attente", counts.running, counts.waiting);
  text_fitted(p.muted, count_text, right - 20 * z - 9 * z - ImGui::GetCursorScreenPos().x, FontFamily::GeistMonoMedium,
              11);
  // The badge sits left of the close button; its width is measured in a
  // first pass of the frame's text.
  const std::string badge = tr("One at a time per disk", "Une seule a la fois par disque");
  ImFont* caption = kit_font(FontFamily::Proportional, 11.5f);
  const float badge_w =
      (caption ? caption->CalcTextSizeA(caption->FontSize, FLT_MAX, 0, badge.c_str()).x : ImGui::CalcTextSize(badge.c_str()).x) +
      (10 + 5 + 14) * z;
  ImGui::SameLine();
  // Only where it fits between the counts and the close button.
  if (ImGui::GetCursorScreenPos().x + badge_w <= right - 20 * z - 9 * z) {
    ImGui::SetCursorScreenPos(ImVec2(right - 20 * z - 9 * z - badge_w, ImGui::GetCursorScreenPos().y));
    pill(p.accent_soft, "hard-drive", p.accent, badge);
  }
  if (right_icon_buttons(p, {"x"}, right, 0, rec)) out.close_requested = true;
  ImGui::PopStyleVar();
  end_bar_line(header_content_height());
}

void footer(const OperationsQueue& queue, const ThemePalette& p, QueuePanelOutput& out, float right,
            const Recorder& rec) {
  const float z = zoom();
  const QueueTotals totals = queue_totals(queue, queue.now());
  std::string line = std::string(tr("total remaining ", "total restant ")) + format_size(totals.remaining_bytes);
  if (totals.rate > 0)
    line += tr(" \u00b7 about ", " \u00b7 environ ") + format_eta(static_cast<double>(totals.remaining_bytes) / totals.rate);
  begin_bar_line(footer_content_height());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9 * z, ImGui::GetStyle().ItemSpacing.y));
  const bool paused = all_operations_paused(queue);
  const std::string pause_label = paused ? tr("Resume all", "Tout reprendre") : tr("Pause all", "Tout suspendre");
  const std::string clear_label = tr("Clear finished", "Vider les terminees");
  const float start = right - text_button_width(pause_label) - 9 * z - text_button_width(clear_label);
  // The totals give way to the buttons.
  text_fitted(p.muted, line, start - 9 * z - ImGui::GetCursorScreenPos().x, FontFamily::GeistMonoMedium, 11);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, start), ImGui::GetCursorScreenPos().y));
  if (text_button(p, pause_label, paused ? "Resume all" : "Pause all", 0, rec)) out.pause_all_clicked = true;
  ImGui::SameLine();
  if (text_button(p, clear_label, "Clear finished", 0, rec)) out.clear_finished = true;
  ImGui::PopStyleVar();
  end_bar_line(footer_content_height());
}

}  // namespace

void draw_ops_queue_panel(const OperationsQueue& queue, const ThemePalette& p, QueuePanelOutput& out,
                          ShownControls* shown, std::optional<float> height) {
  if (queue.operations.empty()) return;
  const float z = zoom();
  const Recorder rec{shown};
  const Instant now = queue.now();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(p.panel));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // Shorter than its head, first row and foot, the whole panel scrolls: the
  // list keeps a whole row in view.
  const bool open = ImGui::BeginChild("ops_queue", ImVec2(0, height.value_or(queue_panel_height(queue.operations.size()) * z)), false);
  ImGui::PopStyleVar();
  if (open) {
    // Header, separator, list, separator, footer follow each other without
    // gaps: the panel's height is theirs (32 + 1 + rows + 1 + 32).
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - 12 * z;
    header(queue, p, out, right, rec);
    ImGui::Separator();
    // The list takes what the footer and the separator above it leave.
    const float footer_h = 1 + bar_line_height(footer_content_height());
    ImGui::BeginChild("ops_queue_list", ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - footer_h, 64 * z)));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const float row_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - 12 * z;
    for (size_t i = 0; i < queue.operations.size(); ++i) {
      ImGui::Dummy(ImVec2(0, 9 * z));
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12 * z);
      ImGui::BeginGroup();
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4 * z));
      const float top = ImGui::GetCursorPosY();
      ops_queue_job_row(queue.operations[i], p, out, now, row_right, shown);
      // A row's share of the panel: its margins and the separator after it aside.
      pad_block(top, 64 * z - 18 * z - 1);
      ImGui::PopStyleVar();
      ImGui::EndGroup();
      ImGui::Dummy(ImVec2(0, 9 * z));
      if (i + 1 < queue.operations.size()) ImGui::Separator();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::Separator();
    footer(queue, p, out, right, rec);
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

}  // namespace quillmoor

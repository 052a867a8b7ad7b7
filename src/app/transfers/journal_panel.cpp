/*
 * Draws the journal of undoable operations as a panel and, once the frame's drawing is over,
 * carries out what was clicked in it. draw_journal_panel asks once which entry is next to undo,
 * draws the header, then turns each entry into a view with journal_row_view and hands it to row.
 * Header and rows write only to JournalPanelOutput. apply_journal_panel_output must run after the
 * drawing, because undo_entry receives the journal as modifiable while the row loop still holds
 * references into it.
 */
#include "app/transfers/journal_panel.h"

#include <cfloat>

#include "app/transfers/transfers_draw.h"
#include "queue/journal_row.h"
#include "text/lang.h"

namespace quillmoor {

using namespace transfers_draw;

namespace {

// Title at the left, session caption and close button at the right, all inside a 12 * z margin on
// both sides.
void header(const ThemePalette& p, JournalPanelOutput& out, const Recorder& rec) {
  const float z = zoom();
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - 12 * z;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12 * z);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 6 * z));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9 * z, ImGui::GetStyle().ItemSpacing.y));
  icon("history", 15, p.accent);
  ImGui::SameLine();
  text(p.text, tr("Operations journal", "Journal des operations"), FontFamily::GeistSansSemiBold, 13);
  const std::string session = tr("current session", "session courante");
  ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 11);
  const float session_w = mono ? mono->CalcTextSizeA(mono->FontSize, FLT_MAX, 0, session.c_str()).x
                               : ImGui::CalcTextSize(session.c_str()).x;
  ImGui::SameLine();
  // Places the caption one 9 * z gap left of the 20 * z close button. At zoom 1, with right at 588
  // and a caption 90 wide, it starts at 588 - 20 - 9 - 90 = 469. The 9 must equal the ItemSpacing
  // pushed above. In a narrow panel max() keeps the caption after the title instead of over it.
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - 20 * z - 9 * z - session_w),
                                   ImGui::GetCursorScreenPos().y));
  text(p.muted, session, FontFamily::GeistMonoMedium, 11);
  // The result is an optional index: the only icon has index 0, and the test asks whether there is
  // a value, so a click on it still counts.
  if (right_icon_buttons(p, {"x"}, right, 0, rec)) out.close_requested = true;
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 6 * z));
  ImGui::EndGroup();
}

void row(const JournalEntry& entry, const JournalRowView& v, const ThemePalette& p, JournalPanelOutput& out,
         const Recorder& rec) {
  const float z = zoom();
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImDrawListSplitter splitter;
  // The highlight goes behind the row but needs its height, known only once the content is laid
  // out. Content therefore goes to channel 1 and the background to channel 0 afterwards.
  splitter.Split(list, 2);
  splitter.SetCurrentChannel(list, 1);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const Color32 soft = v.highlighted ? p.accent : p.muted;

  const bool is_button = v.control == JournalRowControl::AccentButton || v.control == JournalRowControl::SecondaryButton;
  // Width reserved for the action area before it is drawn: 18 * z more for the accent button,
  // which carries an icon, and 14 * z for a badge, the two 7 * z margins of pill.
  const float width = ImGui::CalcTextSize(v.control_text.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x +
                      (v.control == JournalRowControl::AccentButton ? 18 * z : 0) + (is_button ? 0 : 14 * z);

  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 8 * z));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12 * z);
  icon(v.icon, 14, v.icon_muted ? p.muted : p.accent);
  ImGui::SameLine();
  // The inner group makes the detail and error lines start under the description, not under the
  // icon.
  ImGui::BeginGroup();
  text(p.text, entry.description);
  ImGui::SameLine();
  // The age at the right end of the first line, left of the action area.
  ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 11);
  const float age_w = mono ? mono->CalcTextSizeA(mono->FontSize, FLT_MAX, 0, v.age.c_str()).x
                           : ImGui::CalcTextSize(v.age.c_str()).x;
  // The age ends one item spacing before the action area. At zoom 1, with right 600, width 80 and
  // spacing 8, that is 600 - 12 - 80 - 8 = 500, so an age 40 wide starts at 460.
  const float column_right = right - 12 * z - width - ImGui::GetStyle().ItemSpacing.x;
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, column_right - age_w),
                                   ImGui::GetCursorScreenPos().y));
  text(soft, v.age, FontFamily::GeistMonoMedium, 11);
  text(soft, entry.detail, FontFamily::GeistMonoMedium, 11.5f);
  if (v.error) text(p.danger, *v.error, std::nullopt, 0, true);
  ImGui::EndGroup();

  // The action area, at the right end of the row.
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - 12 * z - width),
                                   ImGui::GetCursorScreenPos().y));
  // Name for the recorder, in English whatever language the caption is shown in.
  const std::string_view name = std::holds_alternative<journal_action::Trash>(entry.action) ? "Restore" : "Undo";
  if (v.control == JournalRowControl::AccentButton) {
    Response r = accent_button(p, "undo-2", v.control_text);
    rec.add(entry.id, name, r);
    if (r.clicked) out.undo_request = entry.id;
  } else if (v.control == JournalRowControl::SecondaryButton) {
    if (text_button(p, v.control_text, name, entry.id, rec)) out.undo_request = entry.id;
  } else {
    pill(p.transparent, std::nullopt, v.danger ? p.danger : p.muted, v.control_text);
    rec.add(entry.id, "badge:" + v.control_text, Response{false, false, false, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
  }
  ImGui::Dummy(ImVec2(0, 8 * z));
  ImGui::EndGroup();

  splitter.SetCurrentChannel(list, 0);
  // The item rectangle is still that of the row's outer group, so its bottom is the row's bottom;
  // an item submitted in between would change it.
  if (v.highlighted)
    list->AddRectFilled(ImVec2(ImGui::GetWindowPos().x, top.y), ImVec2(right + ImGui::GetStyle().WindowPadding.x, ImGui::GetItemRectMax().y),
                        to_u32(p.accent_soft));
  splitter.Merge(list);
}

}  // namespace

void draw_journal_panel(const Journal& journal, const ThemePalette& p, Instant now, JournalPanelOutput& out,
                        ShownControls* shown, std::optional<float> height) {
  if (journal.entries.empty()) return;
  const float z = zoom();
  const Recorder rec{shown};
  const std::optional<uint64_t> next = next_undo_entry(journal);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(p.panel));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // ImGui requires EndChild even when BeginChild returns false, hence the call outside the if.
  const bool open = ImGui::BeginChild("journal_panel",
                                      ImVec2(0, height.value_or(journal_panel_height(journal.entries.size()) * z)), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  if (open) {
    // Header (32), separator and rows follow each other without gaps: the
    // panel's height is theirs.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    header(p, out, rec);
    ImGui::Separator();
    ImGui::BeginChild("journal_rows");
    // Newest first: with three entries k takes 2, 1, 0. The test comes before the decrement, so
    // the unsigned index never wraps inside the body.
    for (size_t k = journal.entries.size(); k-- > 0;) {
      const JournalEntry& entry = journal.entries[k];
      ImGui::PushID(reinterpret_cast<const void*>(static_cast<uintptr_t>(entry.id)));
      row(entry, journal_row_view(entry, next, now), p, out, rec);
      ImGui::PopID();
      if (k != 0) ImGui::Separator();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

// An empty journal returns a default result and ignores the clicks. Otherwise both requests can
// apply in one call, the undo first.
UndoResult apply_journal_panel_output(Journal& journal, OperationsQueue& queue, const UndoContext& context,
                                      JournalPanelOutput out, bool& journal_panel_open) {
  if (journal.entries.empty()) {
    journal_panel_open = false;
    return {};
  }
  UndoResult result;
  if (out.undo_request) result = undo_entry(journal, queue, *out.undo_request, context);
  if (out.close_requested) journal_panel_open = false;
  return result;
}

}  // namespace quillmoor

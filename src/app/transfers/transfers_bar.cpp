// The compact transfers bar: one block per record, its question, progress
// or outcome.
#include <fmt/format.h>

#include <algorithm>
#include <cfloat>

#include "app/transfers/transfers.h"
#include "app/kit/fonts.h"
#include "app/transfers/transfers_draw.h"
#include "text/lang.h"
#include "queue/queue_text.h"
#include "text/text_format.h"

namespace quillmoor {

using namespace transfers_draw;
namespace conflict = quillops::conflict;

namespace {

// First line of each block, whatever the operation's state.
void title_row(const QueuedOperation& op, const ThemePalette& p) {
  icon(operation_kind_icon(op.kind), 15, p.accent);
  ImGui::SameLine();
  text(p.text, kit_shown_text(op.label));
  ImGui::SameLine();
  text(p.muted, kind_title_id(op.id), FontFamily::GeistMonoMedium, 11.5f);
}

// For an operation that has not started its turn: the reason it waits, and Cancel. The id joins a
// list, so several blocks can add theirs to the same output.
void waiting_row(const QueuedOperation& op, const ThemePalette& p, TransfersBarOutput& out, const Recorder& rec) {
  pill(p.transparent, std::nullopt, p.muted, waiting_text(op));
  // Each flow call gets the width of the item about to be drawn and decides whether it stays on
  // the line. It reads the previous item's rectangle, so it belongs directly between the two
  // items.
  flow(text_button_width(tr("Cancel", "Annuler")));
  if (text_button(p, tr("Cancel", "Annuler"), "Cancel", op.id, rec)) out.cancel_ids.push_back(op.id);
}

// Dereferences pending_conflict, so it may be called only when that is set; draw_transfers_bar
// tests it first.
void conflict_rows(const QueuedOperation& op, const ThemePalette& p, TransfersBarOutput& out, const Recorder& rec) {
  const float z = zoom();
  icon("triangle-alert", 14, p.warning);
  ImGui::SameLine();
  text_fitted(p.warning, std::string(tr("Already exists: ", "Existe deja : ")) + lossy_text(*op.pending_conflict),
              line_right() - ImGui::GetCursorScreenPos().x);
  // The name and the answers start a line of their own: they keep their
  // places from one question to the next, whatever the length of the path.
  text(p.text, tr("New name:", "Nouveau nom :"));
  ImGui::SameLine();
  // The field edits a local copy because the operation is const here. An edit leaves as an (id,
  // name) pair for the caller to store; without that, the next frame would start again from the
  // old conflict_name.
  std::string name = op.conflict_name;
  ImGui::SetNextItemWidth(180 * z);
  if (conflict_name_field(name, op.id, rec)) out.conflict_name_edits.emplace_back(op.id, name);

  struct Choice {
    const char* en;
    const char* fr;
    quillops::ConflictAnswer answer;
  };
  // Built after the field is drawn, so that Rename carries the name as typed in this very frame.
  // Above the field it would hold the text from before the edit.
  const Choice choices[] = {
      {"Rename", "Renommer", conflict::Rename{name}},   {"Replace", "Remplacer", conflict::Overwrite{}},
      {"Replace all", "Remplacer tout", conflict::OverwriteAll{}}, {"Skip", "Ignorer", conflict::Skip{}},
      {"Skip all", "Ignorer tout", conflict::SkipAll{}}, {"Cancel all", "Annuler tout", conflict::Cancel{}},
  };
  for (const auto& c : choices) {
    flow(text_button_width(tr(c.en, c.fr)));
    if (text_button(p, tr(c.en, c.fr), c.en, op.id, rec)) out.conflict_answer = std::make_pair(op.id, c.answer);
  }
}

// Needs pending_trash_failed to be set, like conflict_rows with its own question.
void trash_rows(const QueuedOperation& op, const ThemePalette& p, TransfersBarOutput& out, const Recorder& rec) {
  const auto& [path, message] = *op.pending_trash_failed;
  icon("triangle-alert", 14, p.warning);
  ImGui::SameLine();
  text(p.warning, fmt::format("{}{} ({})", tr("Cannot move to Recycle Bin: ", "Impossible de mettre a la corbeille : "),
                              lossy_text(path), message),
       std::nullopt, 0, true);
  struct Choice {
    const char* en;
    const char* fr;
  };
  // The position in this array is the answer sent: 0 is "Delete permanently", 2 is "Skip", 4 is
  // "Cancel all". Reordering the captions would change what a click does, and adding one needs the
  // loop bound below changed too.
  const Choice choices[] = {{"Delete permanently", "Supprimer definitivement"},
                            {"Delete permanently (all)", "Supprimer definitivement tout"},
                            {"Skip", "Ignorer"},
                            {"Skip all", "Ignorer tout"},
                            {"Cancel all", "Annuler tout"}};
  for (uint8_t value = 0; value < 5; ++value) {
    // The first button does not try to join the warning's line, so the answers start a line of
    // their own; the others follow while they fit.
    flow(text_button_width(tr(choices[value].en, choices[value].fr)), value == 0);
    if (text_button(p, tr(choices[value].en, choices[value].fr), choices[value].en, op.id, rec))
      out.trash_answer = std::make_pair(op.id, value);
  }
}

// Cancellation is tested before errors, so a cancelled operation says so even when some items
// failed; its errors are still listed below the Close button.
void end_rows(const QueuedOperation& op, const ThemePalette& p, TransfersBarOutput& out, const Recorder& rec) {
  const size_t errors = op.errors.size();
  if (op.cancelled) {
    text(p.text, tr("Operation canceled.", "Operation annulee."));
  } else if (errors != 0) {
    icon("triangle-alert", 14, p.danger);
    ImGui::SameLine();
    // Failed and processed items are added up: 2 errors and 5 files done read as 2 out of 7.
    const uint64_t total = errors + op.files_done;
    text(p.danger, english() ? fmt::format("Done with {} error(s) out of {} item(s).", errors, total)
                             : fmt::format("Termine avec {} erreur(s) sur {} element(s).", errors, total));
  } else {
    icon("circle-check", 14, p.success);
    ImGui::SameLine();
    text(p.success, english() ? fmt::format("Done: {} item(s) processed.", op.files_done)
                              : fmt::format("Termine : {} element(s) traite(s).", op.files_done));
  }
  flow(text_button_width(tr("Close", "Fermer")));
  if (text_button(p, tr("Close", "Fermer"), "Close", op.id, rec)) out.close_ids.push_back(op.id);
  if (errors == 0) return;
  const std::string child = fmt::format("op_errors{}", op.id);
  const float line = ImGui::GetTextLineHeightWithSpacing();
  ImGui::BeginChild(child.c_str(), ImVec2(0, std::min(60 * zoom(), line * static_cast<float>(errors) + 4)), false);
  for (const auto& e : op.errors) text(p.muted, lossy_text(e.path) + " : " + one_line_text(e.message));
  ImGui::EndChild();
}

// Joins the pieces that are known with a dash and leaves out the rest, so the result may be empty.
// A byte total of 0 drops the size piece rather than showing a count out of zero.
std::string detail_line(const QueuedOperation& op, Instant now) {
  std::string line;
  auto piece = [&](const std::string& s) {
    if (!line.empty()) line += "  -  ";
    line += s;
  };
  if (op.bytes_total != 0) piece(format_size(op.bytes_done) + " / " + format_size(op.bytes_total));
  if (auto rate = rate_text(op, now, true)) piece(*rate);
  if (op.paused) piece(tr("paused", "en pause"));
  if (!op.current_item.empty()) piece(op.current_item);
  return line;
}

// Measures everything that follows the bar before drawing it, since the bar comes first on the
// line but gets only the remaining width.
void progress_rows(const QueuedOperation& op, const ThemePalette& p, TransfersBarOutput& out, Instant now,
                   const Recorder& rec) {
  const float z = zoom();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const std::string files = fmt::format("{} / {}{}", op.files_done, op.files_total, tr(" file(s)", " fichier(s)"));
  ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 11.5f);
  const float files_w = mono ? mono->CalcTextSizeA(mono->FontSize, FLT_MAX, 0, files.c_str()).x
                             : ImGui::CalcTextSize(files.c_str()).x;
  ImFont* caption = kit_font(FontFamily::Proportional, 11.5f);
  const char* paused_text = tr("Paused", "En pause");
  // Zero unless paused. Besides the caption, 7 + 7 are the pill's side margins, 14 + 5 make room
  // for its icon, and one item spacing is included for the gap.
  const float paused_w = !op.paused ? 0
                         : (caption ? caption->CalcTextSizeA(caption->FontSize, FLT_MAX, 0, paused_text).x
                                    : ImGui::CalcTextSize(paused_text).x) + (7 + 7 + 14 + 5) * z + spacing;
  const float cancel_w = text_button_width(tr("Cancel", "Annuler"));
  // The bar takes what its companions leave; they wrap when even that is too little.
  const float trailing = files_w + paused_w + 20 * z + cancel_w + 4 * spacing;
  // At zoom 1, with files 80, Cancel 60, spacing 8 and no pause pill, trailing is 80 + 20 + 60 +
  // 32 = 192: a line of 500 leaves 308 for the bar. A line of 200 would leave 8, so the bar takes
  // its minimum of 60 and flow wraps the rest.
  progress_bar(p, operation_progress_fraction(op), std::max(ImGui::GetContentRegionAvail().x - trailing, 60 * z),
               true);
  flow(files_w);
  text(p.muted, files, FontFamily::GeistMonoMedium, 11.5f);
  if (op.paused) {
    // flow adds the item spacing itself, so the one counted in paused_w is taken off again.
    flow(paused_w - spacing);
    pill(p.transparent, "pause", p.muted, paused_text);
  }
  flow(20 * z);
  // The icon shows what a click will do, not the current state; both directions go to the same
  // toggle list.
  if (frameless_icon(p, op.paused ? "play" : "pause", op.id, rec)) out.pause_toggle_ids.push_back(op.id);
  flow(cancel_w);
  if (text_button(p, tr("Cancel", "Annuler"), "Cancel", op.id, rec)) out.cancel_ids.push_back(op.id);
  if (std::string line = detail_line(op, now); !line.empty())
    text_fitted(p.muted, line, ImGui::GetContentRegionAvail().x, FontFamily::GeistMonoMedium, 11.5f);
}

}  // namespace

void draw_transfers_bar(const OperationsQueue& queue, const ThemePalette& p, TransfersBarOutput& out,
                        ShownControls* shown, std::optional<float> height) {
  if (queue.operations.empty()) return;
  const float z = zoom();
  const Recorder rec{shown};
  // Read once, so the rates and remaining times of all blocks refer to the same instant.
  const Instant now = queue.now();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(p.panel));
  // A child without a border ignores WindowPadding unless AlwaysUseWindowPadding is set. The child
  // takes the value when it begins, so it is popped right after and does not reach windows opened
  // inside.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12 * z, 8 * z));
  ImGui::BeginChild("ops_bar", ImVec2(0, height.value_or(transfers_bar_height(queue.operations.size()) * z)), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  for (size_t i = 0; i < queue.operations.size(); ++i) {
    const QueuedOperation& op = queue.operations[i];
    // Keeps equal captions such as Cancel apart between blocks, and ties widget state to the
    // operation rather than to its position in the queue.
    ImGui::PushID(reinterpret_cast<const void*>(static_cast<uintptr_t>(op.id)));
    // Taken before the title, so that pad_block counts the whole block.
    const float top = ImGui::GetCursorPosY();
    title_row(op, p);
    // The order is the priority: waiting hides a pending question, a question hides the finished
    // state, and progress is what remains. Exactly one body is drawn per block.
    if (op.waiting()) waiting_row(op, p, out, rec);
    else if (op.pending_conflict) conflict_rows(op, p, out, rec);
    else if (op.pending_trash_failed) trash_rows(op, p, out, rec);
    else if (op.finished) end_rows(op, p, out, rec);
    else progress_rows(op, p, out, now, rec);
    // Each block takes its share of the bar's height, the separator after it included.
    pad_block(top, 84 * z - 1 - ImGui::GetStyle().ItemSpacing.y);
    ImGui::PopID();
    if (i + 1 < queue.operations.size()) ImGui::Separator();
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

}  // namespace quillmoor

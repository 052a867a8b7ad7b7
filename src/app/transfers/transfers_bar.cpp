// The compact transfers bar: one block per record, its question, progress
// or outcome.
#include <fmt/format.h>

#include "app/transfers/transfers.h"
#include "app/transfers/transfers_draw.h"
#include "text/lang.h"
#include "queue/queue_text.h"
#include "text/text_format.h"

namespace quillmoor {

using namespace transfers_draw;
namespace conflict = quillops::conflict;

namespace {

void title_row(const QueuedOperation& op, const ThemePalette& p) {
  icon(operation_kind_icon(op.kind), 15, p.accent);
  ImGui::SameLine();
  text(p.text, op.label);
  ImGui::SameLine();
  text(p.muted, kind_title_id(op.id), FontFamily::GeistMonoMedium, 11.5f);
}

void waiting_row(const QueuedOperation& op, const ThemePalette& p, TransfersBarOutput& out, const Recorder& rec) {
  pill(p.transparent, std::nullopt, p.muted, waiting_text(op));
  ImGui::SameLine();
  if (text_button(p, tr("Cancel", "Annuler"), "Cancel", op.id, rec)) out.cancel_ids.push_back(op.id);
}

void conflict_rows(const QueuedOperation& op, const ThemePalette& p, TransfersBarOutput& out, const Recorder& rec) {
  icon("triangle-alert", 14, p.warning);
  ImGui::SameLine();
  text(p.warning, std::string(tr("Already exists: ", "Existe deja : ")) + lossy_text(*op.pending_conflict));
  ImGui::SameLine();
  text(p.text, tr("New name:", "Nouveau nom :"));
  ImGui::SameLine();
  std::string name = op.conflict_name;
  if (conflict_name_field(name, op.id, rec)) out.conflict_name_edits.emplace_back(op.id, name);

  struct Choice {
    const char* en;
    const char* fr;
    quillops::ConflictAnswer answer;
  };
  const Choice choices[] = {
      {"Rename", "Renommer", conflict::Rename{name}},   {"Replace", "Remplacer", conflict::Overwrite{}},
      {"Replace all", "Remplacer tout", conflict::OverwriteAll{}}, {"Skip", "Ignorer", conflict::Skip{}},
      {"Skip all", "Ignorer tout", conflict::SkipAll{}}, {"Cancel all", "Annuler tout", conflict::Cancel{}},
  };
  bool first = true;
  for (const auto& c : choices) {
    if (!first) ImGui::SameLine();
    first = false;
    if (text_button(p, tr(c.en, c.fr), c.en, op.id, rec)) out.conflict_answer = std::make_pair(op.id, c.answer);
  }
}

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
  const Choice choices[] = {{"Delete permanently", "Supprimer definitivement"},
                            {"Delete permanently (all)", "Supprimer definitivement tout"},
                            {"Skip", "Ignorer"},
                            {"Skip all", "Ignorer tout"},
                            {"Cancel all", "Annuler tout"}};
  for (uint8_t value = 0; value < 5; ++value) {
    if (value) ImGui::SameLine();
    if (text_button(p, tr(choices[value].en, choices[value].fr), choices[value].en, op.id, rec))
      out.trash_answer = std::make_pair(op.id, value);
  }
}

void end_rows(const QueuedOperation& op, const ThemePalette& p, TransfersBarOutput& out, const Recorder& rec) {
  const size_t errors = op.errors.size();
  if (op.cancelled) {
    text(p.text, tr("Operation canceled.", "Operation annulee."));
  } else if (errors != 0) {
    icon("triangle-alert", 14, p.danger);
    ImGui::SameLine();
    const uint64_t total = errors + op.files_done;
    text(p.danger, english() ? fmt::format("Done with {} error(s) out of {} item(s).", errors, total)
                             : fmt::format("Termine avec {} erreur(s) sur {} element(s).", errors, total));
  } else {
    icon("circle-check", 14, p.success);
    ImGui::SameLine();
    text(p.success, english() ? fmt::format("Done: {} item(s) processed.", op.files_done)
                              : fmt::format("Termine : {} element(s) traite(s).", op.files_done));
  }
  ImGui::SameLine();
  if (text_button(p, tr("Close", "Fermer"), "Close", op.id, rec)) out.close_ids.push_back(op.id);
  if (errors == 0) return;
  const std::string child = fmt::format("op_errors{}", op.id);
  const float line = ImGui::GetTextLineHeightWithSpacing();
  ImGui::BeginChild(child.c_str(), ImVec2(0, std::min(60 * zoom(), line * static_cast<float>(errors) + 4)), false);
  for (const auto& e : op.errors) text(p.muted, lossy_text(e.path) + " : " + e.message);
  ImGui::EndChild();
}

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

void progress_rows(const QueuedOperation& op, const ThemePalette& p, TransfersBarOutput& out, Instant now,
                   const Recorder& rec) {
  progress_bar(p, operation_progress_fraction(op), ImGui::GetContentRegionAvail().x - 260 * zoom(), true);
  ImGui::SameLine();
  text(p.muted, fmt::format("{} / {}{}", op.files_done, op.files_total, tr(" file(s)", " fichier(s)")),
       FontFamily::GeistMonoMedium, 11.5f);
  if (op.paused) {
    ImGui::SameLine();
    pill(p.transparent, "pause", p.muted, tr("Paused", "En pause"));
  }
  ImGui::SameLine();
  if (frameless_icon(p, op.paused ? "play" : "pause", op.id, rec)) out.pause_toggle_ids.push_back(op.id);
  ImGui::SameLine();
  if (text_button(p, tr("Cancel", "Annuler"), "Cancel", op.id, rec)) out.cancel_ids.push_back(op.id);
  if (std::string line = detail_line(op, now); !line.empty())
    text(p.muted, line, FontFamily::GeistMonoMedium, 11.5f);
}

}  // namespace

void draw_transfers_bar(const OperationsQueue& queue, const ThemePalette& p, TransfersBarOutput& out,
                        ShownControls* shown) {
  if (queue.operations.empty()) return;
  const float z = zoom();
  const Recorder rec{shown};
  const Instant now = queue.now();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(p.panel));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12 * z, 8 * z));
  ImGui::BeginChild("ops_bar", ImVec2(0, transfers_bar_height(queue.operations.size()) * z), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  for (size_t i = 0; i < queue.operations.size(); ++i) {
    const QueuedOperation& op = queue.operations[i];
    ImGui::PushID(reinterpret_cast<const void*>(static_cast<uintptr_t>(op.id)));
    title_row(op, p);
    if (op.waiting()) waiting_row(op, p, out, rec);
    else if (op.pending_conflict) conflict_rows(op, p, out, rec);
    else if (op.pending_trash_failed) trash_rows(op, p, out, rec);
    else if (op.finished) end_rows(op, p, out, rec);
    else progress_rows(op, p, out, now, rec);
    ImGui::PopID();
    if (i + 1 < queue.operations.size()) ImGui::Separator();
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

}  // namespace quillmoor

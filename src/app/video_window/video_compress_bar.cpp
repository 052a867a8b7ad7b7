/*
 * Draws the minimized compression jobs as compact rows. The indices from minimized_video_jobs give
 * both the row count for video_bar_height and the rows that video_jobs_panel draws. The queue is
 * only read here: a click appends the job's id to a request list, which the caller acts on.
 */
#include "app/video_window/video_compress_bar.h"

#include <imgui.h>

#include <algorithm>

#include "app/kit/fonts.h"
#include "app/kit/widgets.h"
#include "app/video_window/video_draw.h"
#include "text/lang.h"

namespace quillmoor {

using namespace video_draw;

namespace {

// One state line per job, tested in order: waiting, finished, analyzing, failed analysis, running.
// A running job skips the middle three, so an earlier outcome stays hidden during a new run.
void job_row(const VideoCompressJob& job, const ThemePalette& p, VideoJobRequests& requests) {
  const float z = ui_zoom();
  // The button ids below repeat in each row; the job's id keeps them apart.
  ImGui::PushID(static_cast<int>(job.id));
  icon("film", 15, p.accent);
  ImGui::SameLine();
  text(p.text, job.source.filename().string(), FontFamily::GeistSansSemiBold, ui_font_size());
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SameLine(right - 42 * z);
  if (icon_button_at(p, "chevron-up", 13, 20, "##restore", tr("Restore", "Agrandir"))) requests.restore.push_back(job.id);
  ImGui::SameLine(right - 18 * z);
  if (icon_button_at(p, "x", 13, 18, "##close", "")) requests.remove.push_back(job.id);

  if (job.waiting) {
    chip(p, tr("waiting", "en attente"));
    ImGui::SameLine();
    if (secondary_button(p, tr("Cancel", "Annuler")).clicked) requests.cancel.push_back(job.id);
  } else if (!job.running && job.outcome) {
    const Color32 colour = job.outcome->first ? p.success : p.danger;
    icon(job.outcome->first ? "circle-check" : "triangle-alert", 14, colour);
    ImGui::SameLine();
    text(colour, job.outcome->second);
    ImGui::SameLine();
    if (secondary_button(p, tr("Close", "Fermer")).clicked) requests.remove.push_back(job.id);
  } else if (!job.running && !job.analysis_error) {
    spinner(p, 7);
    ImGui::SameLine();
    text(p.muted, tr("Analyzing...", "Analyse..."));
  } else if (!job.running) {
    text(p.danger, tr("Analysis error.", "Erreur d'analyse."));
  } else {
    // Leaves 90 units for Cancel: at zoom 1, 300 available gives a bar of 210. The floor of 10
    // prevents a negative width.
    const float width = std::max(ImGui::GetContentRegionAvail().x - 90 * z, 10.0f);
    progress_bar(p, job.percent / 100.0f, width, 3);
    ImGui::SameLine();
    if (secondary_button(p, tr("Cancel", "Annuler")).clicked) requests.cancel.push_back(job.id);
    text(p.muted, progress_caption(job), FontFamily::GeistMonoMedium, 11.5f);
  }
  ImGui::PopID();
}

}  // namespace

std::vector<size_t> minimized_video_jobs(const VideoQueue& q) {
  std::vector<size_t> out;
  for (size_t i = 0; i < q.video_jobs.size(); ++i)
    if (q.video_jobs[i].minimized) out.push_back(i);
  return out;
}

// One row gives 78 and two give 140; three would need 202 and stop at 198.4, so the rows then
// scroll.
float video_bar_height(size_t rows) {
  if (rows == 0) return 0;
  return std::min(float(rows) * 62.0f + 16.0f, 198.4f);
}

// `minimized` must come from the same, unchanged `q`: its indices are used without a bounds check.
void video_jobs_panel(const std::vector<size_t>& minimized, const VideoQueue& q, const ThemePalette& p,
                      VideoJobRequests& requests) {
  ImGui::BeginChild("##video_rows", ImVec2(0, 0), false);
  for (size_t k = 0; k < minimized.size(); ++k) {
    if (k) ImGui::Separator();
    job_row(q.video_jobs[minimized[k]], p, requests);
  }
  ImGui::EndChild();
}

}  // namespace quillmoor

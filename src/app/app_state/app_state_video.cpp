// Video compression inside the application: filing a job from a pane, and
// carrying out what the compression windows and bar asked for.
#include "actions/system_dialogs.h"
#include "app/app_state/app_state.h"
#include "platform/open_default.h"
#include "text/lang.h"

namespace quillmoor {

// The tools are looked up on each call; when that fails, the error is shown and no job is filed.
void AppState::compress_video(const fs::path& file) {
  auto tools = find_video_tools();
  if (!tools) {
    report_error(video_compression_title(), tools.error());
    return;
  }
  (void)file_video_job(videos, *tools, file);
}

// Requests that need the desktop are carried out here and their lists emptied; the rest goes to
// apply_video_requests. Ids whose job is gone are skipped.
void AppState::apply_video_requests_now(VideoJobRequests& requests) {
  for (uint64_t id : requests.open_folder)
    if (auto i = video_job_index(videos, id)) {
      const fs::path folder = videos.video_jobs[*i].output.parent_path();
      if (!folder.empty()) (void)platform::open_with_default_handler(folder);
    }
  requests.open_folder.clear();
  for (uint64_t id : requests.browse)
    if (auto i = video_job_index(videos, id)) {
      const fs::path start = videos.video_jobs[*i].source.parent_path();
      // The answer is delivered later, by system_dialogs.deliver() in drain_background, so the
      // callback keeps the id and looks the index up again.
      system_dialogs.start("video-output-" + std::to_string(id),
                           folder_picker_argv(tr("Output folder", "Dossier de destination"), start),
                           [this, id, proposed = start / ""](std::optional<std::string> answer) {
                             // An error is reported, an empty result leaves output_dir as it was,
                             // and a path replaces it if the job still exists.
                             auto meant = meant_path(answer, proposed);
                             if (!meant) report_error(tr("Output folder", "Dossier de destination"), meant.error());
                             else if (*meant)
                               if (auto j = video_job_index(videos, id)) videos.video_jobs[*j].settings.output_dir = **meant;
                           });
    }
  requests.browse.clear();
  apply_video_requests(videos, requests);
}

}  // namespace quillmoor

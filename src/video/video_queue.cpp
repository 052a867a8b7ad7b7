/*
 * Keeps the list of video compression jobs and moves each from analysis through waiting and
 * encoding to an outcome. Worker threads report through channels, and poll_video_jobs must be
 * called repeatedly to drain them into the job fields. request_start and start_next_video_job
 * check that nothing is running before they launch, so jobs encode one after another. Ids identify
 * a job for its whole life, while an index holds only until the list changes.
 */
#include "video/video_queue.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "queue/operations_queue.h"
#include "text/lang.h"
#include "video/media_probe.h"
#include "video/tool_run.h"

namespace quillmoor {

namespace {

constexpr const char* kFfmpegSite = "https://ffmpeg.org";

std::string launch_error(const std::string& text) {
  return tr("Could not launch ffmpeg: ", "Impossible de lancer ffmpeg : ") + text;
}

bool any_running(const VideoQueue& q) {
  return std::any_of(q.video_jobs.begin(), q.video_jobs.end(), [](const auto& j) { return j.running.has_value(); });
}

// Takes what has arrived without blocking. An empty channel leaves the analysis open for the next
// poll; a disconnected one means both threads are done, and the receiver is dropped.
void poll_analysis(VideoCompressJob& job) {
  while (job.analysis) {
    auto got = job.analysis->try_recv();
    if (!got) {
      if (got.error == quillops::RecvError::Disconnected) job.analysis.reset();
      return;
    }
    std::visit(
        [&](auto&& ev) {
          using E = std::decay_t<decltype(ev)>;
          if constexpr (std::is_same_v<E, video_event::Encoders>) {
            job.encoders = std::move(ev.encoders);
            job.hwaccel_auto = ev.hwaccel_auto;
            // The encoder list and the probe result can arrive in either order, so the proposed
            // output name is worked out here only if the media is already known, and otherwise
            // when Probed arrives.
            if (job.media) job.output = video_output_path(*job.media, job.settings);
          } else if constexpr (std::is_same_v<E, video_event::Probed>) {
            // The name must be computed before the next line moves the media away.
            job.output = video_output_path(ev.media, job.settings);
            job.media = std::move(ev.media);
          } else if constexpr (std::is_same_v<E, video_event::ProbeFailed>) {
            job.analysis_error = std::move(ev.reason);
          }
        },
        *got.value);
  }
}

// True when the job's encode finished in this call.
bool poll_running(VideoCompressJob& job) {
  while (job.running) {
    auto got = job.running->events.try_recv();
    if (!got) return false;
    bool finished = false;
    std::visit(
        [&](auto&& ev) {
          using E = std::decay_t<decltype(ev)>;
          if constexpr (std::is_same_v<E, video_event::Progress>) {
            job.percent = ev.progress.percent;
            job.speed = ev.progress.speed;
            job.fps = ev.progress.fps;
            job.bitrate_text = std::move(ev.progress.bitrate);
          } else if constexpr (std::is_same_v<E, video_event::LogLine>) {
            // Drops the oldest line once the limit is reached, so a long encode cannot grow the
            // log without bound.
            if (job.log.size() >= kVideoLogLines) job.log.erase(job.log.begin());
            job.log.push_back(std::move(ev.line));
          } else if constexpr (std::is_same_v<E, video_event::Finished>) {
            job.outcome = outcome_message(ev.outcome);
            finished = true;
          }
        },
        *got.value);
    if (finished) {
      // Destroys the receiver this loop reads from, so the function returns at once. It also marks
      // the job as no longer running, which start_next_video_job depends on.
      job.running.reset();
      return true;
    }
  }
  return false;
}

}  // namespace

std::string video_compression_title() { return tr("Video compression", "Compression video"); }

std::expected<VideoTools, std::string> find_video_tools() {
  auto ffmpeg = find_tool("ffmpeg");
  if (!ffmpeg)
    return std::unexpected(
        english() ? fmt::format("ffmpeg not found (neither next to the executable nor on PATH). Install ffmpeg ({}) "
                                "then try again.",
                                kFfmpegSite)
                  : fmt::format("ffmpeg introuvable (ni a cote de l'executable, ni dans le PATH). Installez ffmpeg "
                                "({}) puis reessayez.",
                                kFfmpegSite));
  // Looked up only after ffmpeg is found, so when both are absent the user is told about ffmpeg
  // first.
  auto ffprobe = find_tool("ffprobe");
  if (!ffprobe)
    return std::unexpected(std::string(
        tr("ffprobe not found (neither next to the executable nor on PATH). It ships alongside ffmpeg.",
           "ffprobe introuvable (ni a cote de l'executable, ni dans le PATH). Il est fourni avec ffmpeg.")));
  return VideoTools{*ffmpeg, *ffprobe};
}

// Takes the analysis channel from the caller, so a job can be filed without starting any thread
// here.
uint64_t file_video_job_with(VideoQueue& q, const VideoTools& tools, const fs::path& file,
                             VideoEventReceiver analysis) {
  VideoCompressJob job;
  job.id = ++q.next_video_job_id;
  job.analysis = std::move(analysis);
  job.settings = q.last_video_settings.value_or(VideoCompressSettings{});
  job.source = file;
  job.ffmpeg = tools.ffmpeg;
  job.ffprobe = tools.ffprobe;
  // A placeholder until the probe result supplies a proper output name.
  job.output = file;
  // Saved because the job is moved into the list before the return.
  const uint64_t id = job.id;
  // A job still in preparation is replaced in place instead of joined by a second one. Its
  // analysis receiver goes with it, so late results of the old threads cannot reach the new job.
  auto preparing = std::find_if(q.video_jobs.begin(), q.video_jobs.end(),
                                [](const VideoCompressJob& j) { return j.in_preparation(); });
  if (preparing != q.video_jobs.end())
    *preparing = std::move(job);
  else
    q.video_jobs.push_back(std::move(job));
  return id;
}

uint64_t file_video_job(VideoQueue& q, const VideoTools& tools, const fs::path& file) {
  return file_video_job_with(q, tools, file, start_video_analysis(tools.ffmpeg, tools.ffprobe, file));
}

std::optional<size_t> video_job_index(const VideoQueue& q, uint64_t id) {
  for (size_t i = 0; i < q.video_jobs.size(); ++i)
    if (q.video_jobs[i].id == id) return i;
  return std::nullopt;
}

// Does nothing until the probe has delivered the media. It does not check for another running
// encode; its callers do that first.
void start_video_job(VideoQueue& q, size_t index) {
  if (index >= q.video_jobs.size() || !q.video_jobs[index].media) return;
  VideoCompressJob& job = q.video_jobs[index];
  const VideoCompressSettings settings = job.settings;
  const MediaInfo media = *job.media;
  const std::vector<std::string> encoders = job.encoders;
  // Clears what an earlier run left, so a job started again does not show old progress or an old
  // outcome.
  job.log.clear();
  job.bitrate_text.clear();
  job.speed = job.fps = 0;
  job.percent = 0;
  job.outcome.reset();
  // Cleared before the steps that can fail, so a job that could not launch is not picked again by
  // start_next_video_job.
  job.waiting = false;
  // Reserved before ffmpeg starts: nothing else can take the name meanwhile.
  auto output = reserve_video_output(media, settings);
  if (!output) {
    job.outcome = std::pair{false, launch_error(output.error())};
    return;
  }
  // The reserved path replaces the proposed one, and the arguments below are built from it, so the
  // reservation, the command and the cleanup all name the same file.
  job.output = *output;
  const auto args = build_ffmpeg_args(settings, media, encoders, job.hwaccel_auto, job.output);
  auto handle = spawn_piped_tool(job.ffmpeg, job.ffprobe, args, job.output, media.duration);
  if (!handle) {
    std::error_code ec;
    // The reservation must be undone here, since no encode has started that would clean up after
    // itself. The error code is ignored so that the launch error is the one reported.
    fs::remove(job.output, ec);
    job.outcome = std::pair{false, launch_error(handle.error())};
    return;
  }
  job.running = std::move(*handle);
}

void request_start(VideoQueue& q, uint64_t id) {
  auto index = video_job_index(q, id);
  if (!index) return;
  VideoCompressJob& job = q.video_jobs[*index];
  // Remembered even if the job has to wait; the next job filed begins with these settings.
  q.last_video_settings = job.settings;
  if (!any_running(q)) {
    start_video_job(q, *index);
    return;
  }
  job.minimized = true;
  job.waiting = true;
  // A job with an outcome is passed over by start_next_video_job, so one queued for another run
  // must lose its old outcome.
  job.outcome.reset();
}

// A job that is not running leaves the list at once. A running one is stopped but stays, so that a
// later poll can read its last events and show how it ended.
void cancel_video_job(VideoQueue& q, size_t index) {
  if (index >= q.video_jobs.size()) return;
  VideoCompressJob& job = q.video_jobs[index];
  if (!job.running)
    q.video_jobs.erase(q.video_jobs.begin() + static_cast<ptrdiff_t>(index));
  else
    stop_video_job_process(*job.running);
  // After a stop, `running` is still set, so this call starts nothing; the next job begins when
  // poll_running sees Finished. After an erase it can matter only if nothing else is encoding.
  start_next_video_job(q);
}

void remove_video_job(VideoQueue& q, size_t index) {
  if (index >= q.video_jobs.size()) return;
  // Stopping comes before the erase because the handle needed to reach ffmpeg is destroyed with
  // the job.
  if (q.video_jobs[index].running) stop_video_job_process(*q.video_jobs[index].running);
  q.video_jobs.erase(q.video_jobs.begin() + static_cast<ptrdiff_t>(index));
  start_next_video_job(q);
}

// Picks the first waiting job in list order, so jobs run in the order they stand in the list, not
// in the order they were requested.
void start_next_video_job(VideoQueue& q) {
  if (any_running(q)) return;
  for (size_t i = 0; i < q.video_jobs.size(); ++i) {
    const VideoCompressJob& j = q.video_jobs[i];
    if (j.waiting && !j.running && !j.outcome) {
      start_video_job(q, i);
      return;
    }
  }
}

// Returns true while there is still something to poll for, so the caller knows to come back.
bool poll_video_jobs(VideoQueue& q) {
  bool ended = false;
  bool active = false;
  for (VideoCompressJob& job : q.video_jobs) {
    poll_analysis(job);
    if (poll_running(job)) ended = true;
    if (job.analysis || job.running) active = true;
  }
  if (ended) start_next_video_job(q);
  // Checked again because a job may have been started just above, after `active` was computed. If
  // A has just finished and B was waiting, `active` is false although B is now running.
  return active || std::any_of(q.video_jobs.begin(), q.video_jobs.end(),
                               [](const auto& j) { return j.analysis || j.running; });
}

// The bool says whether the encode succeeded; only Done gives true. The last branch takes the one
// remaining case, Canceled, so a new outcome type would need its own branch before it.
std::pair<bool, std::string> outcome_message(const EncodeOutcome& outcome) {
  return std::visit(
      [](auto&& o) -> std::pair<bool, std::string> {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, outcome::Done>) {
          return {true, fmt::format("{}{}.", tr("Done in ", "Termine en "), format_eta(o.elapsed_s))};
        } else if constexpr (std::is_same_v<O, outcome::InvalidOutput>) {
          return {false, fmt::format("{}{}{}", tr("Done in ", "Termine en "), format_eta(o.elapsed_s),
                                     tr(" but the resulting file is invalid (removed).",
                                        " mais le fichier produit est invalide (supprime)."))};
        } else if constexpr (std::is_same_v<O, outcome::Failed>) {
          const std::string code = o.exit_code ? std::to_string(*o.exit_code) : "?";
          return {false, fmt::format("{}{}{}{}{}", tr("Failed (code ", "Echec (code "), code,
                                     tr(") after ", ") apres "), format_eta(o.elapsed_s),
                                     o.partial_removed ? tr(" - partial file removed.", " - fichier partiel supprime.")
                                                       : ".")};
        } else if constexpr (std::is_same_v<O, outcome::Error>) {
          return {false, launch_error(o.text)};
        } else {
          return {false, tr("Canceled.", "Annule.")};
        }
      },
      outcome);
}

// Requests carry ids, and each is looked up just before use, because a cancel or remove shifts the
// indexes after it. An id that is no longer in the list is skipped, as when one batch both cancels
// and removes a waiting job. Starts come before cancels, so a job named in both ends up cancelled.
void apply_video_requests(VideoQueue& q, VideoJobRequests& r) {
  for (uint64_t id : r.restore)
    if (auto i = video_job_index(q, id)) q.video_jobs[*i].minimized = false;
  for (uint64_t id : r.start) request_start(q, id);
  for (uint64_t id : r.cancel)
    if (auto i = video_job_index(q, id)) cancel_video_job(q, *i);
  for (uint64_t id : r.remove)
    if (auto i = video_job_index(q, id)) remove_video_job(q, *i);
  // Emptied so that the same requests are not carried out again on the next call.
  r.start.clear();
  r.cancel.clear();
  r.remove.clear();
  r.restore.clear();
}

}  // namespace quillmoor

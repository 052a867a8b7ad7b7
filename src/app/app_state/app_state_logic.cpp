// AppState::logic: what background work reported since the last frame
// enters the application state here, in a fixed order, and the frames that
// work in flight needs are asked for.
#include <chrono>

#include "app/app_state/app_state.h"
#include "diagnostics/log.h"
#include "queue/operations_frame.h"

namespace quillmoor {

namespace {

using std::chrono::milliseconds;

LogLevel log_level(QueueLogLevel level) {
  switch (level) {
    case QueueLogLevel::Info: return LogLevel::Info;
    case QueueLogLevel::Warn: return LogLevel::Warn;
    case QueueLogLevel::Error: return LogLevel::Error;
  }
  return LogLevel::Info;
}

// Every 250 ms while the window is minimized or occluded, else at once.
void repaint_while_busy(GuiContext& ctx) {
  if (ctx.window_hidden)
    ctx.request_repaint_after(milliseconds(250));
  else
    ctx.request_repaint();
}

}  // namespace

void AppState::logic(GuiContext& gui) {
  if (!operations.log)
    operations.log = [](QueueLogLevel level, std::string text) { log_write(log_level(level), text, true); };
  drain_background(gui);
  wake_on_background_messages();  // also while minimized, when update does not run
}

void AppState::drain_background(GuiContext& gui) {
  // 1-4. operations: progress, journal entries, scheduling, expiry
  OperationsFrame frame = drain_operations(operations, journal);
  for (std::string& text : frame.statuses) set_status(std::move(text));
  const DrainResult& drained = frame.drained;
  if (drained.next_expiry)
    gui.request_repaint_after(std::chrono::ceil<milliseconds>(*drained.next_expiry));
  // 5. frames while anything runs or waits
  if (drained.has_unfinished) repaint_while_busy(gui);
  // 6. every tab again after an operation ended
  if (drained.operation_ended) reload_all_tabs();
  // 7-9. search, compare, the connection form's attempt
  poll_search(gui);
  poll_compare(gui);
  poll_connect(gui);
  // 10. thumbnails
  thumb_loader.poll();
  // 11. folder sizes
  folder_sizes.drain();
  // 12. disk usage
  poll_disk_usage(gui);
  // 13. video compression
  if (poll_video_jobs(videos)) repaint_while_busy(gui);
  // the desktop's choosers that were answered
  system_dialogs.deliver();
  // a default program that gave up after it started
  show_default_program_failures();
  // 14. the shown folders
  if (dir_watcher)
    refresh_shown_folders(refresh, panes[0], panes[1], *dir_watcher, drives, gui.window_hidden, config.show_hidden,
                          repaint_requester());
}

void AppState::wake_on_background_messages() {
  std::weak_ptr<GuiContext> weak = ctx;
  const auto wake = [weak] {
    if (auto c = weak.lock()) c->request_repaint();
  };
  auto hook = [&](auto& receiver) { receiver.wake_on_message(wake); };
  for (QueuedOperation& op : operations.operations)
    if (op.handle) hook(op.handle->progress);
  if (search && search->job) hook(search->job->events);
  if (compare) {
    if (compare->scan) hook(compare->scan->events);
    if (compare->sync) hook(*compare->sync);
    if (compare->hash_job) hook(compare->hash_job->progress);
  }
  if (connect_form && connect_form->pending) hook(*connect_form->pending);
  if (disk_usage && disk_usage->job) hook(disk_usage->job->events);
  for (VideoCompressJob& job : videos.video_jobs) {
    if (job.analysis) hook(*job.analysis);
    if (job.running) hook(job.running->events);
  }
  hook(default_program_failures.second);
}

void AppState::reload_all_tabs() { navigate_all_tabs(config.show_hidden); }

void AppState::navigate_all_tabs(bool show_hidden) {
  for (Pane& p : panes)
    for (Tab& tab : p.tabs) tab.navigate(show_hidden);
}

}  // namespace quillmoor

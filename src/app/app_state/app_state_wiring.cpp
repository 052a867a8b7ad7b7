// What the panels report, carried out on the application: pane requests,
// dialog outcomes, drops of a drag and undo.
#include <fmt/format.h>
#include <imgui.h>

#include "app/app_state/app_state.h"
#include "archive/archive_extract_whole.h"
#include "actions/clipboard.h"
#include "actions/file_actions.h"
#include "actions/system_dialogs.h"
#include "actions/open_entry.h"
#include "chrome/quick_preview_content.h"
#include "platform/open_default.h"
#include "text/lang.h"
#include "diagnostics/log.h"
#include "actions/transfer_rules.h"
#include "actions/zip_selection.h"

namespace quillmoor {

namespace {

// The start function keeps its own copies of the archive and destination, since `job` ends with
// this call; only the label and volumes move into the queue entry. Its captures are moved out when
// it runs, so it is good for one start.
void enqueue_extract_job(OperationsQueue& queue, ExtractJob job) {
  enqueue_operation(queue, OperationKind::Extract, std::move(job.label), std::move(job.volumes), std::nullopt,
                    [archive = job.archive, destination = job.destination]() mutable {
                      return start_extract_archive(std::move(archive), std::move(destination));
                    });
}

}  // namespace

namespace {

// What opening an entry borrows from the application.
class AppOpenHost final : public OpenEntryHost {
 public:
  // Lives on the stack of open_entry or open_file for the length of one call, so the borrowed
  // AppState outlives it.
  explicit AppOpenHost(AppState& app) : app_(app) {}
  bool open_in_viewer(const fs::path& path, bool siblings) override { return app_.open_in_viewer(path, siblings); }
  void show_text_preview(const fs::path& path) override {
    QuickPreview preview{read_text_preview(path), path, std::nullopt};
    std::error_code ec;
    // The error_code form does not throw: a file whose size cannot be read still gets its preview,
    // with `size` left empty.
    if (auto size = fs::file_size(path, ec); !ec) preview.size = size;
    app_.quick_preview = std::move(preview);
  }
  std::expected<void, std::string> open_with_default(const fs::path& path) override {
    return app_.open_with_default_program(path);
  }
  void report_error(std::string title, std::string detail) override {
    app_.report_error(std::move(title), std::move(detail));
  }

 private:
  AppState& app_;
};

}  // namespace

void AppState::open_entry(PaneSide side, const fs::path& path, bool is_dir) {
  AppOpenHost host(*this);
  // The qualified name reaches the free function, which the member of the same name hides.
  // Temporary copies go along as a pointer, null while `temp_copies` is empty.
  quillmoor::open_entry(active_tab(side), path, is_dir,
                        {config.show_hidden, next_archive_id, temp_copies ? &*temp_copies : nullptr}, host);
}

void AppState::open_cursor_entry(PaneSide side) {
  if (const FileEntry* e = active_tab(side).cursor_entry()) {
    const fs::path target = e->path;  // the listing may change under open_entry
    open_entry(side, target, e->is_dir || e->is_parent);
  }
}

// Unlike open_cursor_entry, a file here is only tried as an archive: no viewer or default program
// follows when the tab does not take it, and the result is dropped.
void AppState::enter_cursor_entry(PaneSide side) {
  const FileEntry* e = active_tab(side).cursor_entry();
  if (!e) return;
  const fs::path target = e->path;
  if (e->is_dir || e->is_parent) {
    open_entry(side, target, true);
    return;
  }
  open_archive_as_folder(side, target);
}

// True means the path is dealt with: the tab took it, or the attempt failed and the error was
// reported. False alone leaves the caller free to treat the file another way.
bool AppState::open_archive_as_folder(PaneSide side, const fs::path& path) {
  std::expected<bool, std::string> taken =
      open_entry_in_tab(active_tab(side), path, false, config.show_hidden, next_archive_id);
  if (taken) return *taken;
  report_error(tr("Cannot open the archive", "Ouverture de l'archive impossible"), taken.error());
  return true;
}

void AppState::open_file(const fs::path& path, bool siblings) {
  AppOpenHost host(*this);
  quillmoor::open_file(path, siblings, host);
}

// Failure has two ways out: one known at once is the returned error, a later one comes through the
// callback. The callback holds a copy of the sender and a weak context rather than `this`, so it
// touches no AppState member and does not keep the context alive.
std::expected<void, std::string> AppState::open_with_default_program(const fs::path& path) {
  std::weak_ptr<GuiContext> weak = ctx;
  return platform::open_with_default_handler(path, [sender = default_program_failures.first, weak](std::string why) {
    sender.send(std::move(why));
    // Asked for after the send, so the frame it brings finds the message already in the channel.
    if (auto c = weak.lock()) c->request_repaint();
  });
}

// The receiving end of open_with_default_program's callback; it takes messages until none is left,
// so several failures are reported in one call.
void AppState::show_default_program_failures() {
  while (auto why = default_program_failures.second.try_recv())
    report_error(tr("Cannot open", "Ouverture impossible"), std::move(*why.value));
}

void AppState::ask_zip_destination(const Tab& tab) {
  std::optional<ZipDestinationAsk> ask = zip_destination_ask(tab, *this);
  if (!ask) return;
  // The sources are taken now, so a selection changed while the dialog is open does not alter what
  // is zipped. Title, folder and name are only copied: the dialog's arguments and the callback
  // both read them.
  system_dialogs.start("zip-destination", save_file_dialog_argv(ask->title, ask->folder, ask->name),
                       [this, sources = std::move(ask->sources), proposed = ask->folder / ask->name,
                        title = ask->title](std::optional<std::string> answer) mutable {
                         // Three outcomes: an error is reported under the dialog's title, an empty
                         // value does nothing, and a path queues the zip.
                         auto meant = meant_path(answer, proposed);
                         if (!meant) report_error(title, meant.error());
                         else if (*meant) enqueue_zip_selection(operations, std::move(sources), **meant);
                       });
}

// Each request kind is matched at compile time. There is no final else, so a kind added to
// PaneRequest without a branch here compiles and does nothing.
void AppState::carry_out_pane_request(PaneRequest request) {
  std::visit(
      [&](auto&& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, OpenEntry>) {
          open_entry(r.side, r.path, r.is_dir);
        } else if constexpr (std::is_same_v<R, EditFile>) {
          start_edit_file(r.side, r.path);
        } else if constexpr (std::is_same_v<R, RenameDialog>) {
          dialog = dialog::Rename{r.path, r.proposed_name, r.side, {}};
        } else if constexpr (std::is_same_v<R, ConfirmDeleteDialog>) {
          dialog = dialog::ConfirmDelete{r.paths, r.side, r.permanent};
        } else if constexpr (std::is_same_v<R, PropertiesDialog>) {
          dialog = dialog::Properties{r.paths, r.files, r.folders, r.total_size};
        } else if constexpr (std::is_same_v<R, ExtractJob>) {
          enqueue_extract_job(operations, std::move(r));
        } else if constexpr (std::is_same_v<R, ExtractToPicker>) {
          // Appending "" gives the proposed path an empty file name: `/data/in` becomes
          // `/data/in/`. The job is built only once the answer yields a destination, from the
          // archive captured here.
          system_dialogs.start("extract-to", folder_picker_argv(r.title, r.start_folder),
                               [this, archive = r.archive, proposed = r.start_folder / "",
                                title = r.title](std::optional<std::string> answer) {
                                 auto meant = meant_path(answer, proposed);
                                 if (!meant) report_error(title, meant.error());
                                 else if (*meant) enqueue_extract_job(operations, extract_job_for(archive, **meant));
                               });
        } else if constexpr (std::is_same_v<R, CompressVideoJob>) {
          compress_video(r.video);
        } else if constexpr (std::is_same_v<R, ConvertImagesDialog>) {
          open_convert_dialog(std::move(r.paths));
        } else if constexpr (std::is_same_v<R, OpenConnectForm>) {
          // The pane that asked becomes the active one before its form opens.
          active_side = r.side;
          open_connect_form(r.side);
        } else if constexpr (std::is_same_v<R, AskNewFolder>) {
          // This request and the other Ask kinds use no side of their own: they act on the pane
          // active when they are carried out, not when they were made.
          ask_new_folder(active_tab(), active_side, dialog, *this);
        } else if constexpr (std::is_same_v<R, AskNewFile>) {
          ask_new_file(active_tab(), active_side, false, dialog, *this);
        } else if constexpr (std::is_same_v<R, AskRename>) {
          ask_rename(active_tab(), active_side, dialog, *this);
        } else if constexpr (std::is_same_v<R, AskDelete>) {
          quillmoor::ask_delete(active_tab(), active_side, false, dialog, *this);
        } else if constexpr (std::is_same_v<R, CopyOrMoveToOtherPane>) {
          copy_or_move_to_other_pane(r.is_move);
        } else if constexpr (std::is_same_v<R, CompressSelectionToZip>) {
          ask_zip_destination(active_tab());
        } else if constexpr (std::is_same_v<R, ShowError>) {
          report_error(r.title, r.detail);
        } else if constexpr (std::is_same_v<R, SetStatus>) {
          set_status(r.text);
        } else if constexpr (std::is_same_v<R, SaveConfig>) {
          save_config_reporting();
        } else if constexpr (std::is_same_v<R, StartDrag>) {
          drag_out(r.side, r.paths);
        }
      },
      request);
  if (ctx) ctx->request_repaint();
}

// Session names are settled first and return early, as they concern no pane. The other actions go
// on with the tab of the side they name.
void AppState::carry_out_dialog(DialogAction action) {
  if (auto* session = std::get_if<action::Session>(&action)) {
    dialog::SessionName named{session_outcome_name(session->name, session->slot), session->slot, session->is_new, {}};
    confirm_session_name(*this, named);
    return;
  }
  // Read before `action` is moved away below. An action without a side gets a null tab.
  std::optional<PaneSide> side = dialog_action_side(action);
  Tab* tab = side ? &active_tab(*side) : nullptr;
  FileActionEnv env{operations, journal, *this, config.show_hidden, config.verify_after_copy, {}};
  carry_out_dialog_action(std::move(action), tab, env);
  if (ctx) ctx->request_repaint();
}

// Finds what lies under the release point, lets plan_drop decide, then carries out the plan. The
// answer can be a refusal shown as status, a copy to the other pane, a question or a queued copy.
void AppState::drop_dragged(const PaneDrag& dragged, float x, float y, std::optional<DragRelease> release) {
  std::optional<DropTarget> target =
      drop_target_at(x, y, drop_targets[0], drop_targets[1], pane_rects, dragged.side, dragged.paths);
  if (!release) {
    // Without release details from the caller, they are made from the drop point, cut to whole
    // numbers (12.7 gives 12), with scale 1 when no ImGui context exists. They serve the log line
    // only.
    float scale = ImGui::GetCurrentContext() ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    release = DragRelease{{int(x), int(y)}, scale, std::nullopt, std::nullopt};
  }
  // Logged before the target is checked, so a drop that landed on nothing leaves a trace too.
  log_write(LogLevel::Debug,
            drop_log_line(release->screen[0], release->screen[1], release->pixels_per_point, release->via_window,
                          release->via_viewport, target));
  if (!target) return;
  // The opposite pane stands in when the target is not a pane; a pane that was hit replaces it,
  // which may be the source pane itself.
  PaneSide target_side = other_side(dragged.side);
  if (auto* on_pane = std::get_if<DropOnPane>(&*target)) target_side = on_pane->side;
  DropPlan plan = plan_drop(dragged.paths, *target, &active_tab(target_side));
  if (auto* refused = std::get_if<DropRefused>(&plan)) {
    set_status(refused->status);
  } else if (std::holds_alternative<DropCopyToOtherPane>(plan)) {
    // copy_or_move_to_other_pane takes no side, so the pane the drag left is made active first.
    active_side = dragged.side;
    copy_or_move_to_other_pane(false);
  } else if (auto* ask = std::get_if<DropAskCopyOrMove>(&plan)) {
    dialog = dialog::ConfirmDrop{ask->paths, ask->destination};
  } else if (auto* copy = std::get_if<DropQueueCopy>(&plan)) {
    enqueue_local_transfer(operations, false, copy->paths, copy->destination, config.verify_after_copy);
  }
  if (ctx) ctx->request_repaint();
}

void AppState::undo_last() {
  UndoResult r = undo_most_recent(journal, operations, undo_context);
  // Status and reload are independent: an undo may bring either, both or neither, and the repaint
  // follows in each case.
  if (r.status) set_status(*r.status);
  if (r.reload_tabs) reload_all_tabs();
  if (ctx) ctx->request_repaint();
}

}  // namespace quillmoor

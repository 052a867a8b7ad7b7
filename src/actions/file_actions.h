// The pane actions that go through the modal dialog: opening the dialog with
// the refusals (ask_*), and carrying out what the dialog hands back (create,
// rename, queued delete, batch rename, drop). The caller gives the tabs, the
// queue and the journal; messages go to a FileActionSink.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "actions/batch_rename_apply.h"
#include "config/config_enums.h"
#include "actions/dialogs.h"
#include "queue/journal.h"
#include "queue/operations_queue.h"
#include "panes/tab.h"

namespace quillmoor {

namespace fs = std::filesystem;

// What the application does with the messages of these actions.
class FileActionSink {
 public:
  virtual ~FileActionSink() = default;
  // A refusal or failure: logs and opens the Message dialog.
  virtual void report_error(std::string title, std::string text) = 0;
  virtual void set_status(std::string text) = 0;
  // Puts the cursor of the active tab of `side` on `path`.
  virtual void focus_entry(PaneSide side, const fs::path& path) = 0;
  // Opens a newly created file in the editor (Shift+F4).
  virtual void start_edit_file(PaneSide side, const fs::path& path) = 0;
};

// ---- Starting the actions (F7, Shift+F4, F2, Del/F8/Shift+Del, Ctrl+M) ----
// Each reads the active tab of the active side and either stores its dialog
// in `dialog` (replacing any) or reports the refusal through the sink.
void ask_new_folder(const Tab& tab, PaneSide side, std::optional<ModalDialog>& dialog, FileActionSink& sink);
void ask_new_file(const Tab& tab, PaneSide side, bool edit, std::optional<ModalDialog>& dialog,
                  FileActionSink& sink);
void ask_rename(const Tab& tab, PaneSide side, std::optional<ModalDialog>& dialog, FileActionSink& sink);
void ask_delete(const Tab& tab, PaneSide side, bool permanent, std::optional<ModalDialog>& dialog,
                FileActionSink& sink);
void open_batch_rename(const Tab& tab, PaneSide side, std::optional<ModalDialog>& dialog, FileActionSink& sink);

// The Properties dialog for `paths`, counted from the tab's listing only.
dialog::Properties properties_for(const Tab& tab, std::vector<fs::path> paths);

// ---- Carrying out the outcomes ----
struct FileActionEnv {
  OperationsQueue& queue;
  Journal& journal;
  FileActionSink& sink;
  bool show_hidden = false;
  bool verify_after_copy = false;
  // Tests replace the rename of the batch; empty: quillops::rename_no_replace.
  RenameNoReplace batch_rename;
};

void create_folder_outcome(Tab& tab, PaneSide side, std::string_view name, FileActionEnv& env);
void create_file_outcome(Tab& tab, PaneSide side, std::string_view name, bool edit, FileActionEnv& env);
void rename_outcome(Tab& tab, PaneSide side, const fs::path& old, std::string_view name, FileActionEnv& env);
// Queues the deletion (on the server for a server tab, where `permanent`
// plays no part); returns the queue id.
uint64_t delete_outcome(const Tab& tab, std::vector<fs::path> paths, bool permanent, FileActionEnv& env);
// The deletion of server entries of `tab`, labelled "Delete on " and the
// server's short URL, its only volume.
uint64_t enqueue_remote_delete(OperationsQueue& queue, const Tab& tab, const std::vector<fs::path>& paths);
void batch_apply_outcome(Tab& tab, const std::vector<BatchRenamePair>& pairs, FileActionEnv& env);

// Carries out `action` on `tab`, the active tab of the action's side
// (dialog_action_side; may be null for DropAnswer). Session outcomes belong
// to the session slots and are not handled here: returns false for them.
bool carry_out_dialog_action(DialogAction action, Tab* tab, FileActionEnv& env);

// The session name a Session outcome saves: trimmed, "Session <slot+1>" when blank.
std::string session_outcome_name(std::string_view name, uint64_t slot);

// White space removed at both ends.
std::string_view trim_name(std::string_view name);

}  // namespace quillmoor

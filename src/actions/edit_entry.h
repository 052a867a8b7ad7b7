// Editing an entry in the text editor (F4, the entry menu's Edit, the quick
// preview's Edit, New file with edit): local files in place, server files
// through a copy that each save sends back, archive entries through a
// read-only copy (archives are never written).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "actions/action_failure.h"
#include "actions/entry_copies.h"
#include "actions/temp_copies.h"
#include "config/config_enums.h"
#include "panes/tab.h"
#include "remote/remote_model.h"

namespace quillmoor {

namespace edit_origin {
struct Local {};
struct Remote {
  RemoteConnection connection;
  std::string remote_path;
  PaneSide side = PaneSide::Left;
};
struct Archive {};
}  // namespace edit_origin
using EditOrigin = std::variant<edit_origin::Local, edit_origin::Remote, edit_origin::Archive>;

// What the editor is opened with.
struct EditStart {
  fs::path path;  // the file itself, or its copy
  std::string file_name;
  std::string location;
  std::optional<std::string> note;  // a note makes the document read-only
  EditOrigin origin;
};

// What is to be edited, taken from the tab when asked (the tab may change
// before the copy is made, while an unsaved document waits on its prompt).
namespace edit_target {
struct Local {
  fs::path path;
};
struct Archive {
  ArchiveEntryRef entry;
};
struct Remote {
  ServerFileRef file;
  PaneSide side = PaneSide::Left;
};
}  // namespace edit_target
using EditTarget = std::variant<edit_target::Local, edit_target::Archive, edit_target::Remote>;
// A local path is always edited in place.
EditTarget edit_target_for(const Tab& tab, PaneSide side, const fs::path& path);

// The editor's start, the copy made first where needed.
std::expected<EditStart, ActionFailure> prepare_edit(const EditTarget& target, const TempCopies* copies);

// After the copy of a server file was saved: sends it back. The failure's
// detail names the copy, which then stays apart from later openings.
std::expected<void, ActionFailure> send_back_edited_copy(const edit_origin::Remote& origin, const fs::path& copy,
                                                         const TempCopies* copies);

// The save note: "sent back - <time>", or the failure's.
std::string sent_back_note(const std::string& local_time);
std::string send_back_failed_note();

}  // namespace quillmoor

// The one modal dialog of the main window: what it holds (`ModalDialog`),
// what its window hands back (`DialogAction`), and the per-frame flags and
// outcome slot through which a window talks to the host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "actions/batch_rename.h"
#include "config/config_enums.h"
#include "text/edit_stand_ins.h"

namespace quillmoor {

namespace fs = std::filesystem;

namespace dialog {
struct About {};
struct NewFolder {
  std::string name;
  PaneSide side = PaneSide::Left;
  TextStandIns stand_ins;  // keeps what the text field cannot hold
};
struct NewFile {
  std::string name;
  PaneSide side = PaneSide::Left;
  bool edit = false;
  TextStandIns stand_ins;
};
struct Rename {
  fs::path old;
  std::string name;
  PaneSide side = PaneSide::Left;
  TextStandIns stand_ins;
};
struct ConfirmDelete {
  std::vector<fs::path> paths;
  PaneSide side = PaneSide::Left;
  bool permanent = false;
};
struct ConfirmDrop {
  std::vector<fs::path> paths;
  fs::path dest;
};
struct Message {
  std::string title;
  std::string text;
};
struct Properties {
  std::vector<fs::path> paths;
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t size = 0;
};
struct Shortcuts {};
struct BatchRename {
  BatchRenameState state;
  TextStandIns stand_ins;  // shared by the four text fields
};
struct SessionName {
  std::string name;
  uint64_t slot = 0;
  bool is_new = false;
  TextStandIns stand_ins;
};
}  // namespace dialog

// The order fixes the variant numbers 0 to 10.
using ModalDialog =
    std::variant<dialog::About, dialog::NewFolder, dialog::NewFile, dialog::Rename, dialog::ConfirmDelete,
                 dialog::ConfirmDrop, dialog::Message, dialog::Properties, dialog::Shortcuts,
                 dialog::BatchRename, dialog::SessionName>;

namespace action {
struct CreateFolder {
  PaneSide side = PaneSide::Left;
  std::string name;
  bool operator==(const CreateFolder&) const = default;
};
struct CreateFile {
  PaneSide side = PaneSide::Left;
  bool edit = false;
  std::string name;
  bool operator==(const CreateFile&) const = default;
};
struct Rename {
  PaneSide side = PaneSide::Left;
  fs::path old;
  std::string name;
  bool operator==(const Rename&) const = default;
};
struct Delete {
  PaneSide side = PaneSide::Left;
  bool permanent = false;
  std::vector<fs::path> paths;
  bool operator==(const Delete&) const = default;
};
struct BatchApply {
  PaneSide side = PaneSide::Left;
  std::vector<BatchRenamePair> pairs;
  bool operator==(const BatchApply&) const = default;
};
struct Session {
  bool is_new = false;
  uint64_t slot = 0;
  std::string name;
  bool operator==(const Session&) const = default;
};
struct DropAnswer {
  bool is_move = false;
  std::vector<fs::path> paths;
  fs::path dest;
  bool operator==(const DropAnswer&) const = default;
};
}  // namespace action

// Codes 0 to 6, in this order.
using DialogAction = std::variant<action::CreateFolder, action::CreateFile, action::Rename, action::Delete,
                                  action::BatchApply, action::Session, action::DropAnswer>;

// What one frame of a dialog window reports; all empty when the frame starts.
struct DialogButtonPlace {
  std::string label;
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// A path as the user knows it: an archive's or a server's entries under the
// name their tab shows, not the place they have inside the program.
using ShownPath = std::function<std::string(const fs::path&)>;

struct DialogFrame {
  bool close_requested = false;
  bool about_requested = false;
  std::optional<DialogAction> outcome;
  // Where the footer buttons were drawn in this frame (tooling and tests).
  std::vector<DialogButtonPlace> buttons;
  // The host's; unset, a path is shown as its own text.
  ShownPath shown_path;

  std::string shown(const fs::path& path) const;

  // A confirmation: the outcome replaces any earlier one and the dialog closes.
  void confirm(DialogAction action) {
    outcome = std::move(action);
    close_requested = true;
  }
};

// After the window was drawn: About replaces the dialog (it wins over close),
// else close drops it. Returns the outcome to carry out, the dialog already
// closed so that a dialog the outcome opens stays open.
std::optional<DialogAction> finish_dialog_frame(std::optional<ModalDialog>& dialog, DialogFrame& frame);

// The window title the host gives each variant, in the language of the moment.
std::string dialog_title(const ModalDialog& dialog);

// The pane side an outcome applies to (none for Session and DropAnswer).
std::optional<PaneSide> dialog_action_side(const DialogAction& action);

// A path's last component as text, or the whole path when it has none;
// invalid UTF-8 shown as U+FFFD.
std::string path_display_name(const fs::path& path);
// A whole path as text for display, invalid UTF-8 shown as U+FFFD.
std::string path_display_text(const fs::path& path);

}  // namespace quillmoor

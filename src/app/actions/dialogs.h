// The modal dialog host's drawing side: the window frame of every dialog and
// the bodies of the name, confirmation, message and properties windows. Each
// body edits its variant in place and reports through the DialogFrame; the
// caller carries out the outcome (file_actions.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/theme.h"
#include "config/config.h"
#include "actions/dialogs.h"  // the model (this folder has its own dialogs.h)

namespace quillmoor {

// One frame of the host: draws the current dialog's window, then closes or
// replaces the dialog as the window asked, and returns the outcome to carry
// out (with the dialog already closed). Nothing happens when `dialog` is none.
// `config` is the About window's (it saves hide_about_on_startup itself).
// `shown` names the paths the dialogs show (DialogFrame::shown_path).
std::optional<DialogAction> show_dialogs(std::optional<ModalDialog>& dialog, AppConfig& config,
                                         ShownPath shown = {});

// The window of one dialog, inside its frame. It keeps the keyboard focus
// while it is shown.
void draw_dialog_window(ModalDialog& dialog, DialogFrame& frame, AppConfig& config);

// While a dialog is shown only its own fields take keys: a field of another
// window that still holds the keyboard (the path field typed into a moment
// before the dialog opened) lets go. Called before anything is drawn.
void keep_keys_in_dialog();
// The frame around everything a shown dialog covers: nothing there reacts
// to the mouse or takes the keyboard until the dialog closes.
void begin_behind_dialog(bool dialog_shown);
void end_behind_dialog(bool dialog_shown);

// Shared pieces of the dialog windows.
void dialog_min_width(float width);
// Notes where a footer button was drawn and returns whether it was clicked.
bool footer_button(DialogFrame& frame, std::string_view label, const struct Response& response);
struct DialogNote {
  Color32 colour;
  std::string_view text;
};
void dialog_footer(std::optional<DialogNote> note, const std::function<void()>& buttons);
// A single-line name field that keeps the focus and never loses characters
// it cannot show (stand-ins). True when Enter confirmed it in this frame.
bool dialog_name_field(std::string& name, TextStandIns& stand_ins);
// Any one-line text field with the stand-ins; true when the text changed.
bool dialog_text_field(const char* id, std::string& text, TextStandIns& stand_ins, float width = 0);

void new_folder_window(dialog::NewFolder& d, DialogFrame& frame);
void new_file_window(dialog::NewFile& d, DialogFrame& frame);
void rename_window(dialog::Rename& d, DialogFrame& frame);
void session_name_window(dialog::SessionName& d, DialogFrame& frame);
void delete_confirm_window(const dialog::ConfirmDelete& d, DialogFrame& frame);
void drop_confirm_window(const dialog::ConfirmDrop& d, DialogFrame& frame);
void message_window(const dialog::Message& d, DialogFrame& frame);
void properties_window(const dialog::Properties& d, DialogFrame& frame);

}  // namespace quillmoor

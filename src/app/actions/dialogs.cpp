// [SECTION] host and frame  [SECTION] shared pieces  [SECTION] name windows
// [SECTION] confirmations and message  [SECTION] properties
#include "app/actions/dialogs.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <algorithm>

#include "app/actions/about.h"
#include "app/actions/batch_rename_dialog.h"
#include "app/kit/modal_input.h"
#include "app/kit/fit_text.h"
#include "app/kit/fonts.h"
#include "app/kit/text_field.h"
#include "app/actions/shortcuts_window.h"
#include "app/kit/widgets.h"
#include "app/kit/window_fit.h"
#include "text/lang.h"
#include "text/text_format.h"

namespace quillmoor {

// ---- [SECTION] host and frame ----

namespace {
constexpr std::string_view kDialogWindowPrefix = "qm_dialog_";

bool is_dialog_window(const ImGuiWindow* window) {
  return window && std::string_view(window->Name).find(std::string("###").append(kDialogWindowPrefix)) !=
                       std::string_view::npos;
}
}  // namespace

void keep_keys_in_dialog() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // A list or menu the dialog opened is the dialog's too (its items take clicks).
  if (g.ActiveId == 0 || !g.ActiveIdWindow || is_dialog_window(window_owning(g.ActiveIdWindow))) return;
  ImGui::ClearActiveID();
}

void begin_behind_dialog(bool dialog_shown) {
  if (dialog_shown) ImGui::BeginDisabled();
}

void end_behind_dialog(bool dialog_shown) {
  if (dialog_shown) ImGui::EndDisabled();
}

std::optional<DialogAction> show_dialogs(std::optional<ModalDialog>& dialog, AppConfig& config, ShownPath shown) {
  if (!dialog) return std::nullopt;
  DialogFrame frame;
  frame.shown_path = std::move(shown);
  draw_dialog_window(*dialog, frame, config);
  return finish_dialog_frame(dialog, frame);
}

void draw_dialog_window(ModalDialog& dialog, DialogFrame& frame, AppConfig& config) {
  const std::string title = dialog_title(dialog);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoSavedSettings;
  const ImVec2 centre(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f);
  ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (std::holds_alternative<dialog::BatchRename>(dialog)) {
    ImGui::SetNextWindowSize(ImVec2(batch_rename_first_width(), 540 * ui_zoom()), ImGuiCond_Appearing);
  } else {
    flags |= ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
  }
  // Never taller or wider than the window (large zoom, small window): what
  // does not fit scrolls, so the footer's buttons can always be reached.
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float margin = 8 * ui_zoom();
  // The About text wraps at a width that follows the zoom, also while open.
  if (std::holds_alternative<dialog::About>(dialog))
    ImGui::SetNextWindowSize(ImVec2(std::min(540 * ui_zoom(), display.x - 2 * margin), 0), ImGuiCond_Always);
  ImGui::SetNextWindowSizeConstraints(
      ImVec2(0, 0), ImVec2(std::max(display.x - 2 * margin, 120.0f), std::max(display.y - 2 * margin, 120.0f)));
  // The title is the window's identity; the "###" part keeps it when the language changes.
  const std::string id = fmt::format("{}###{}{}", title, kDialogWindowPrefix, dialog.index());
  // A click behind the dialog may have focused another window: the keyboard
  // comes back here. A list or menu the dialog opened (a combo's list is a
  // window of its own) keeps it, or it would close the frame after it opened.
  ImGuiWindow* shown = ImGui::FindWindowByName(id.c_str());
  const ImGuiWindow* focused = ImGui::GetCurrentContext()->NavWindow;
  if (!shown || !focused || window_owning(focused) != shown) ImGui::SetNextWindowFocus();
  if (ImGui::Begin(id.c_str(), nullptr, flags)) {
    mark_modal_window();
    std::visit(
        [&](auto& d) {
          using D = std::decay_t<decltype(d)>;
          if constexpr (std::is_same_v<D, dialog::About>) about_window(frame, config);
          else if constexpr (std::is_same_v<D, dialog::NewFolder>) new_folder_window(d, frame);
          else if constexpr (std::is_same_v<D, dialog::NewFile>) new_file_window(d, frame);
          else if constexpr (std::is_same_v<D, dialog::Rename>) rename_window(d, frame);
          else if constexpr (std::is_same_v<D, dialog::ConfirmDelete>) delete_confirm_window(d, frame);
          else if constexpr (std::is_same_v<D, dialog::ConfirmDrop>) drop_confirm_window(d, frame);
          else if constexpr (std::is_same_v<D, dialog::Message>) message_window(d, frame);
          else if constexpr (std::is_same_v<D, dialog::Properties>) properties_window(d, frame);
          else if constexpr (std::is_same_v<D, dialog::Shortcuts>) shortcuts_window(frame);
          else if constexpr (std::is_same_v<D, dialog::BatchRename>) batch_rename_window(d, frame);
          else if constexpr (std::is_same_v<D, dialog::SessionName>) session_name_window(d, frame);
        },
        dialog);
  }
  ImGui::End();
}

// ---- [SECTION] shared pieces ----

void dialog_min_width(float width) { min_content_width(width); }

bool footer_button(DialogFrame& frame, std::string_view label, const Response& r) {
  frame.buttons.push_back({std::string(label), r.min.x, r.min.y, r.max.x, r.max.y});
  return r.clicked;
}

void dialog_footer(std::optional<DialogNote> note, const std::function<void()>& buttons) {
  ImGui::Dummy(ImVec2(0, 4 * ui_zoom()));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 6 * ui_zoom()));
  ImGui::BeginGroup();
  buttons();
  if (note) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, to_u32(note->colour));
    ImGui::TextUnformatted(note->text.data(), note->text.data() + note->text.size());
    ImGui::PopStyleColor();
  }
  ImGui::EndGroup();
}

bool dialog_text_field(const char* id, std::string& text, TextStandIns& stand_ins, float width) {
  if (!edit_text_fits(text, stand_ins)) {
    // More unusual characters than stand-ins: shown, never edited.
    std::string shown = batch_rename_display_text(text);
    if (width > 0) ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, &shown, ImGuiInputTextFlags_ReadOnly);
    ImGui::TextDisabled("%s", tr("This name cannot be edited here.", "Ce nom ne peut pas etre modifie ici."));
    return false;
  }
  std::string edit = to_edit_text(text, stand_ins);
  if (width > 0) ImGui::SetNextItemWidth(width);
  // A dialog does not react to Escape, its fields neither.
  bool edited = false;
  {
    FieldIgnoresEscape no_escape;
    edited = kit_input_edit_text(id, edit, stand_ins);
  }
  if (!edited) return false;
  text = from_edit_text(edit, stand_ins);
  return true;
}

bool dialog_name_field(std::string& name, TextStandIns& stand_ins) {
  dialog_text_field("##name", name, stand_ins);
  const bool confirmed = kit_last_field_end() == FieldEnd::Enter;
  // The field takes the focus back when nothing holds it. Never while it is
  // active: the request lands in the next frame, and when that frame is the
  // press on the header's close button (drawn before the field) the field
  // took the click from it.
  if (!ImGui::IsAnyMouseDown() && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere(-1);
  return confirmed;
}

namespace {

void header_or_close(std::string_view icon, Color32 tint, std::string_view title, DialogFrame& frame) {
  if (dialog_header(current_palette(), icon, tint, title)) frame.close_requested = true;
}

void dimmed(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  kit_text(text);
  ImGui::PopStyleColor();
}

void coloured(Color32 colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_u32(colour));
  kit_text(text);
  ImGui::PopStyleColor();
}

// Confirm button, then Cancel; the Enter flag confirms as the button does.
void name_footer(std::string_view confirm_label, bool enter, DialogFrame& frame, const std::function<DialogAction()>& outcome) {
  const ThemePalette p = current_palette();
  bool confirm = false, cancel = false;
  dialog_footer(std::nullopt, [&] {
    confirm = footer_button(frame, "confirm", accent_button(p, std::nullopt, confirm_label));
    ImGui::SameLine();
    cancel = footer_button(frame, "cancel", secondary_button(p, tr("Cancel", "Annuler")));
  });
  if (confirm || enter) frame.confirm(outcome());
  if (cancel) frame.close_requested = true;
}

}  // namespace

// ---- [SECTION] name windows ----

void new_folder_window(dialog::NewFolder& d, DialogFrame& frame) {
  dialog_min_width(320);
  header_or_close("folder-plus", current_palette().accent, tr("New folder", "Nouveau dossier"), frame);
  const bool enter = dialog_name_field(d.name, d.stand_ins);
  name_footer(tr("Create", "Creer"), enter, frame, [&] { return action::CreateFolder{d.side, d.name}; });
}

void new_file_window(dialog::NewFile& d, DialogFrame& frame) {
  dialog_min_width(320);
  header_or_close("file-plus", current_palette().accent, tr("New file", "Nouveau fichier"), frame);
  const bool enter = dialog_name_field(d.name, d.stand_ins);
  name_footer(tr("Create", "Creer"), enter, frame, [&] { return action::CreateFile{d.side, d.edit, d.name}; });
}

void rename_window(dialog::Rename& d, DialogFrame& frame) {
  dialog_min_width(360);
  header_or_close("pencil", current_palette().accent, tr("Rename", "Renommer"), frame);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  fitted_line(frame.shown(d.old));
  ImGui::PopStyleColor();
  const bool enter = dialog_name_field(d.name, d.stand_ins);
  name_footer(tr("Rename", "Renommer"), enter, frame, [&] { return action::Rename{d.side, d.old, d.name}; });
}

void session_name_window(dialog::SessionName& d, DialogFrame& frame) {
  dialog_min_width(320);
  header_or_close("layout-grid", current_palette().accent, dialog_title(ModalDialog{dialog::SessionName{{}, 0, d.is_new, {}}}),
                  frame);
  if (d.is_new) {
    // Wrapped at the name field's width rather than widening the window.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320 * ui_zoom());
    ImGui::TextWrapped("%s", tr("Saves the local tabs of both panes, their sort order and the current view mode under this name.",
                                "Enregistre les onglets locaux des deux panneaux, leur tri et le mode d'affichage courants sous ce nom."));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  const bool enter = dialog_name_field(d.name, d.stand_ins);
  name_footer(d.is_new ? tr("Save", "Enregistrer") : tr("Rename", "Renommer"), enter, frame,
              [&] { return action::Session{d.is_new, d.slot, d.name}; });
}

// ---- [SECTION] confirmations and message ----

// A list of names in a window sized to its content asks for the widest
// name's width (a list too long to measure, for the widest the window may
// be), not for the window's: the window narrows again with its names (after
// a zoom out).
float name_list_width(size_t count, const std::function<std::string(size_t)>& name, float least) {
  constexpr size_t kMeasured = 256;
  if (count > kMeasured) return most_content_width();
  float widest = least * ui_zoom();
  for (size_t i = 0; i < count; ++i)
    widest = std::max(widest, kit_text_size(name(i)).x + ImGui::GetStyle().ScrollbarSize);
  return std::min(widest, most_content_width());
}

void delete_confirm_window(const dialog::ConfirmDelete& d, DialogFrame& frame) {
  const ThemePalette p = current_palette();
  dialog_min_width(380);
  header_or_close("trash-2", p.danger, dialog_title(ModalDialog{dialog::ConfirmDelete{{}, d.side, d.permanent}}), frame);
  if (d.permanent) coloured(p.danger, tr("This action is irreversible.", "Cette action est irreversible."));
  const std::string count = english() ? fmt::format("Confirm deletion of {} item(s):", d.paths.size())
                                      : fmt::format("Confirmer la suppression de {} element(s) :", d.paths.size());
  ImGui::TextUnformatted(count.c_str());
  const float height = std::min(160 * ui_zoom(), ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(d.paths.size()) + 8 * ui_zoom());
  auto name = [&](size_t i) { return shown_name(frame.shown(d.paths[i])); };
  ImGui::BeginChild("##delete_paths", ImVec2(name_list_width(d.paths.size(), name, 380), height), false);
  // Only the rows in view are named: a selection may hold many thousands.
  ImGuiListClipper rows;
  rows.Begin(static_cast<int>(d.paths.size()));
  while (rows.Step())
    for (int i = rows.DisplayStart; i < rows.DisplayEnd; ++i) fitted_text(name(size_t(i)));
  ImGui::EndChild();
  bool confirm = false, cancel = false;
  dialog_footer(std::nullopt, [&] {
    confirm = footer_button(frame, "confirm", danger_button(p, "trash-2", d.permanent ? tr("Delete", "Supprimer") : tr("Recycle bin", "Corbeille")));
    ImGui::SameLine();
    cancel = footer_button(frame, "cancel", secondary_button(p, tr("Cancel", "Annuler")));
  });
  if (confirm) frame.confirm(action::Delete{d.side, d.permanent, d.paths});
  if (cancel) frame.close_requested = true;
}

void drop_confirm_window(const dialog::ConfirmDrop& d, DialogFrame& frame) {
  const ThemePalette p = current_palette();
  dialog_min_width(380);
  header_or_close("copy", p.accent, tr("Copy or move?", "Copier ou deplacer ?"), frame);
  const std::string count = english() ? fmt::format("{} item(s) to:", d.paths.size())
                                      : fmt::format("{} element(s) vers :", d.paths.size());
  ImGui::TextUnformatted(count.c_str());
  // Bold: the semi-bold face at the body's size.
  ImFont* strong = kit_font(FontFamily::GeistSansSemiBold, text_style(TextStyle::Body, ui_font_size()).size);
  if (strong) ImGui::PushFont(strong);
  fitted_line(shown_name(frame.shown(d.dest)));
  if (strong) ImGui::PopFont();
  const float height = std::min(120 * ui_zoom(), ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(d.paths.size()) + 8 * ui_zoom());
  auto name = [&](size_t i) { return shown_name(path_display_name(d.paths[i])); };
  ImGui::BeginChild("##drop_paths", ImVec2(name_list_width(d.paths.size(), name, 380), height), false);
  ImGuiListClipper rows;
  rows.Begin(static_cast<int>(d.paths.size()));
  while (rows.Step())
    for (int i = rows.DisplayStart; i < rows.DisplayEnd; ++i) {
      ImGui::PushStyleColor(ImGuiCol_Text, to_u32(p.muted));
      fitted_text(name(size_t(i)));
      ImGui::PopStyleColor();
    }
  ImGui::EndChild();
  bool copy = false, move = false, cancel = false;
  dialog_footer(std::nullopt, [&] {
    copy = footer_button(frame, "copy", accent_button(p, "copy", tr("Copy", "Copier")));
    ImGui::SameLine();
    move = footer_button(frame, "move", secondary_button(p, tr("Move", "Deplacer")));
    ImGui::SameLine();
    cancel = footer_button(frame, "cancel", secondary_button(p, tr("Cancel", "Annuler")));
  });
  if (copy) frame.confirm(action::DropAnswer{false, d.paths, d.dest});
  if (move) frame.confirm(action::DropAnswer{true, d.paths, d.dest});
  if (cancel) frame.close_requested = true;
}

void message_window(const dialog::Message& d, DialogFrame& frame) {
  const ThemePalette p = current_palette();
  dialog_min_width(360);
  header_or_close("triangle-alert", p.danger, d.title, frame);
  // Long details (paths, server replies) wrap instead of widening the
  // window past the screen.
  const float wrap = std::min(520 * ui_zoom(), ImGui::GetIO().DisplaySize.x - 64 * ui_zoom());
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(wrap, 120.0f));
  ImGui::TextUnformatted(d.text.c_str());
  ImGui::PopTextWrapPos();
  bool ok = false;
  dialog_footer(std::nullopt, [&] { ok = footer_button(frame, "ok", accent_button(p, std::nullopt, "OK")); });
  if (ok) frame.close_requested = true;
}

// ---- [SECTION] properties ----

void properties_window(const dialog::Properties& d, DialogFrame& frame) {
  const ThemePalette p = current_palette();
  dialog_min_width(360);
  header_or_close("info", p.accent, tr("Properties", "Proprietes"), frame);
  if (ImFont* mono = text_style_font(TextStyle::Monospace)) ImGui::PushFont(mono);
  fitted_line(d.paths.empty() ? std::string() : shown_name(frame.shown(d.paths.front())));
  if (text_style_font(TextStyle::Monospace)) ImGui::PopFont();
  ImGui::Separator();
  ImGui::TextUnformatted(fmt::format("{}{}", tr("Files: ", "Fichiers : "), d.files).c_str());
  ImGui::TextUnformatted(fmt::format("{}{}", tr("Folders: ", "Dossiers : "), d.folders).c_str());
  ImGui::TextUnformatted(
      fmt::format("{}{}", tr("Size (direct files): ", "Taille (fichiers directs) : "), format_size(d.size)).c_str());
  if (d.folders != 0)
    dimmed(tr("Subfolder sizes are not included.", "La taille des sous-dossiers n'est pas incluse."));
  bool close = false;
  dialog_footer(std::nullopt, [&] { close = footer_button(frame, "close", accent_button(p, std::nullopt, tr("Close", "Fermer"))); });
  if (close) frame.close_requested = true;
}

}  // namespace quillmoor

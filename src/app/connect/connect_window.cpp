#include "app/connect/connect_window.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cfloat>
#include <cmath>

#include "app/kit/fit_text.h"
#include "app/kit/modal_input.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/scroll_body.h"
#include "app/kit/widgets.h"
#include "app/kit/window_fit.h"
#include "credential/saved_password.h"
#include "text/lang.h"
#include "app/kit/text_field.h"
#include "app/kit/text_items.h"

namespace quillmoor {

namespace {

void connect_note(ShownControls* shown, std::string name, uint64_t id = 0) {
  if (!shown) return;
  shown->push_back(ShownControl{id, std::move(name), ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

constexpr ImGuiWindowFlags kConnectWindowFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                                 ImGuiWindowFlags_AlwaysAutoResize |
                                                 ImGuiWindowFlags_NoSavedSettings;

// Centred, and never larger than the main window: what does not fit scrolls
// in the window's body, under its title row and above its buttons.
void place_next_window() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  fit_next_window(ImVec2(0, 0));
}

// The form's width at 100 %, before anything wider widens it.
constexpr float kConnectFormWidth = 360;

const char* insecure_http_label() {
  return tr("insecure http:// (instead of https://)", "http:// non securise (au lieu de https://)");
}

float checkbox_width(const char* label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  return ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(label).x;
}

// The width (pixels) the form's content takes this frame: its minimum, or its
// widest check box. Known before anything is drawn, so rows that span the
// form never widen the window that fits them.
float form_content_width(const ConnectFormState& form) {
  float width = kConnectFormWidth * ui_zoom();
  if (form.protocol == RemoteProtocol::WebDav)
    width = std::max(width, checkbox_width(insecure_http_label()));
  if (form.save_favorite)
    width = std::max(width, ImGui::GetStyle().IndentSpacing + checkbox_width(save_password_label()));
  // Never past what the window can show (the labels wrap there).
  return std::min(width, most_content_width());
}

// A 1-point frame in the border colour around what is drawn between the two
// calls, `pad` points inside it on every side; its rectangle is noted as `name`.
void begin_frame(float pad) {
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, pad * ui_zoom()));
  ImGui::Indent(pad * ui_zoom());
}

void end_frame(float pad, const ThemePalette& p, ShownControls* shown, const char* name) {
  const float z = ui_zoom();
  ImGui::Unindent(pad * z);
  ImGui::Dummy(ImVec2(0, pad * z));
  ImGui::EndGroup();
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max(ImGui::GetItemRectMax().x + pad * z, ImGui::GetItemRectMax().y);
  ImGui::GetWindowDrawList()->AddRect(min, max, to_u32(p.border), 4 * z, 0, 1);
  if (shown) shown->push_back(ShownControl{0, name, min, max});
}

// Inner margin of the protocol row's and the favourites' frames.
constexpr float kFramePad = 6;

void protocol_selector(ConnectFormState& form, const ThemePalette& p, ShownControls* shown) {
  static constexpr RemoteProtocol kOrder[] = {RemoteProtocol::Ftp, RemoteProtocol::Sftp, RemoteProtocol::WebDav};
  ImFont* mono = kit_font(FontFamily::GeistMonoMedium, 13);
  if (mono) ImGui::PushFont(mono);
  begin_frame(kFramePad);
  for (size_t i = 0; i < 3; ++i) {
    if (i) ImGui::SameLine();
    const RemoteProtocol protocol = kOrder[i];
    const bool selected = form.protocol == protocol;
    ButtonLook look;
    look.text = protocol_display_name(protocol);
    look.font = mono;
    look.text_colour = selected ? p.on_accent : p.text;
    look.fill = selected ? p.accent : p.surface;
    look.outline = p.border;
    look.outline_active = p.accent;
    look.min_size = ImVec2(0, 26);
    if (kit_button(look).clicked) select_connect_protocol(form, protocol);
    connect_note(shown, std::string(protocol_display_name(protocol)));
  }
  end_frame(kFramePad, p, shown, "protocol_frame");
  if (mono) ImGui::PopFont();
}

void favorites_list(const std::vector<RemoteFavorite>& favorites, float form_width, ConnectDialogRequests& requests,
                    const ThemePalette& p, ShownControls* shown) {
  if (favorites.empty()) return;
  const float z = ui_zoom();
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.muted));
  ImFont* small = kit_font(FontFamily::Proportional, 10);
  if (small) ImGui::PushFont(small);
  ImGui::TextUnformatted(tr("FAVORITES", "FAVORIS"));
  if (small) ImGui::PopFont();
  ImGui::PopStyleColor();
  begin_frame(kFramePad);
  for (size_t i = 0; i < favorites.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // The star and the label are one click target, gap included.
    const float row_h = std::max(12 * z, ImGui::GetTextLineHeight());
    const float star_w = 12 * z + ImGui::GetStyle().ItemSpacing.x;
    // Measured from the form's own width, never from the room the window has
    // now: in a window that fits its content, a row as wide as that room
    // plus the remove button would widen it again every frame. A label
    // longer than the row ends in "…", whole in its tooltip.
    const float remove_w = 18 * z + ImGui::GetStyle().ItemSpacing.x;
    const float row_w = form_width - (ImGui::GetCursorPosX() - ImGui::GetCursorStartPos().x) - kFramePad * z;
    const float width = std::max(row_w - remove_w, star_w + 1);
    const FittedText label = fit_text(favorites[i].label, width - star_w);
    const ImVec2 label_size = kit_text_size(label.text);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const std::string id = "##favorite_" + std::to_string(i);
    if (ImGui::Selectable(id.c_str(), false, 0, ImVec2(width, row_h))) requests.pick_favorite = i;
    tooltip_when_cut(label, favorites[i].label, ImGui::IsItemHovered());
    connect_note(shown, "favorite", i);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float mid = pos.y + row_h * 0.5f;
    const ImVec2 star_at(pos.x, std::round(mid - 6 * z));
    draw_icon_at(list, lucide_icon("star", 12, p.accent), star_at, 12 * z);
    if (shown) shown->push_back(ShownControl{i, "star", star_at, ImVec2(star_at.x + 12 * z, star_at.y + 12 * z)});
    kit_add_text(list, ImVec2(pos.x + star_w, std::round(mid - label_size.y * 0.5f)), to_u32(p.text), label.text);
    ImGui::SameLine();
    ButtonLook x;
    x.icon = "x";
    x.icon_size = 12;
    x.icon_tint = p.muted;
    x.frame = false;
    x.min_size = ImVec2(18, 18);
    if (kit_button(x, "remove_favorite").clicked) requests.remove_favorite = i;
    connect_note(shown, "x", i);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Remove this favorite", "Retirer ce favori"));
    ImGui::PopID();
  }
  end_frame(kFramePad, p, shown, "favorites_frame");
}

void field_row(const char* label, const char* id, std::string& text, ShownControls* shown, bool masked = false) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::TableNextColumn();
  ImGui::SetNextItemWidth(-FLT_MIN);
  FieldIgnoresEscape no_escape;  // the form ignores Escape: what was typed stays
  kit_input_text(id, text, masked ? ImGuiInputTextFlags_Password : 0);
  connect_note(shown, id);
}

void dialog_footer_space() {
  ImGui::Dummy(ImVec2(0, 4 * ui_zoom()));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 6 * ui_zoom()));
}

// The width of a row of two dialog buttons, each an optional icon and a text.
float two_buttons_width(std::optional<std::string_view> left_icon, const char* left,
                        std::optional<std::string_view> right_icon, const char* right) {
  return accent_button_width(left_icon, left) + ImGui::GetStyle().ItemSpacing.x + accent_button_width(right_icon, right);
}

// Places the next `width` wide row so that it ends where the body above it
// ends (never at the room the window has: in a window sized to its content
// that is last frame's width, and the window would never narrow again).
void align_right(float width, const ScrollBody& body) {
  if (body.width() > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + body.width() - width);
}

}  // namespace

void connect_dialog(ConnectFormState& form, const std::vector<RemoteFavorite>& favorites,
                    ConnectDialogRequests& requests, const ThemePalette& p, ShownControls* shown) {
  if (dialog_header(p, "globe", p.accent, tr("Network connection", "Connexion reseau"))) requests.close = true;
  // The fields scroll under the title; Connect and Cancel stay below them.
  ScrollBody body("##connect_body");
  min_content_width(kConnectFormWidth);
  // What is being connected stays as submitted: the favourite saved on
  // success is made of these fields.
  ImGui::BeginDisabled(form.connecting);
  protocol_selector(form, p, shown);
  favorites_list(favorites, form_content_width(form), requests, p, shown);
  // As wide as the form, not as the room the body has (that room is the
  // body's own width of the frame before: the form could never narrow).
  const float form_width = form_content_width(form);
  if (ImGui::BeginTable("connect_remote_grid", 2, 0, ImVec2(form_width, 0))) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthStretch);
    field_row(tr("Host", "Hote"), "##host", form.host, shown);
    field_row("Port", "##port", form.port, shown);
    field_row(tr("Username", "Utilisateur"), "##username", form.username, shown);
    field_row(tr("Password", "Mot de passe"), "##password", form.password, shown, true);
    field_row(tr("Remote folder", "Dossier distant"), "##root_path", form.root_path, shown);
    ImGui::EndTable();
  }
  if (form.protocol == RemoteProtocol::WebDav) {
    wrapped_checkbox(insecure_http_label(), &form.insecure_http);
    connect_note(shown, "insecure_http");
  }
  wrapped_checkbox(tr("Save as favorite", "Enregistrer comme favori"), &form.save_favorite);
  connect_note(shown, "save_favorite");
  if (form.save_favorite) {
    ImGui::PushID("save_password_indent");
    ImGui::Indent();
    wrapped_checkbox(save_password_label(), &form.save_password);
    connect_note(shown, "save_password");
    ImGui::Unindent();
    ImGui::PopID();
  }
  ImGui::EndDisabled();
  if (form.error) dialog_message_label(p.danger, *form.error, form_width);
  body.footer();
  dialog_footer_space();
  if (form.connecting) {
    const char* label = tr("Connecting...", "Connexion en cours...");
    align_right(ImGui::CalcTextSize(label).x + 30 * ui_zoom(), body);
    // Right to left: the spinner at the right end, its label before it.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    connect_note(shown, "Connecting");
    ImGui::SameLine();
    busy_spinner(p);
    connect_note(shown, "spinner");
    return;
  }
  const char* connect = tr("Connect", "Connecter");
  const char* cancel = tr("Cancel", "Annuler");
  align_right(two_buttons_width(std::nullopt, cancel, "plug", connect), body);
  if (secondary_button(p, cancel).clicked) requests.cancel = true;
  connect_note(shown, "Cancel");
  ImGui::SameLine();
  if (accent_button(p, "plug", connect).clicked) requests.connect = true;
  connect_note(shown, "Connect");
}

void show_connect_window(ConnectFormState& form, const std::vector<RemoteFavorite>& favorites,
                         ConnectDialogRequests& requests, const ThemePalette& p, ShownControls* shown) {
  place_next_window();
  if (ImGui::Begin(tr("Network connection", "Connexion reseau"), nullptr, kConnectWindowFlags)) {
    mark_modal_window();
    connect_dialog(form, favorites, requests, p, shown);
  }
  ImGui::End();
}

namespace {

// The inner margins of the key's frame, left and right, and top and bottom.
constexpr float kKeyFramePadX = 10, kKeyFramePadY = 8;

// Where a text of the question wraps (window-local x): its width at 100 %,
// or what the window can hold.
float question_wrap_pos() { return ImGui::GetCursorPosX() + std::min(kConnectFormWidth * ui_zoom(), most_content_width()); }

void key_frame_row(const char* label, const std::string& value, float size, Color32 colour, const ThemePalette& p) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.muted));
  ImGui::TextUnformatted(label);
  ImGui::PopStyleColor();
  ImGui::TableNextColumn();
  ImFont* mono = kit_font(FontFamily::GeistMonoMedium, size);
  if (mono) ImGui::PushFont(mono);
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
  // A fingerprint is checked character by character: where the window is
  // too narrow for it, it goes on on the next line, never cut.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(room_to_widest() - kKeyFramePadX * ui_zoom(), 1.0f));
  ImGui::TextUnformatted(value.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  if (mono) ImGui::PopFont();
}

// A 1-point frame around the key's grid, drawn once the grid's size is known.
bool begin_key_frame(const char* grid) {
  const float z = ui_zoom();
  ImGui::Dummy(ImVec2(0, 6 * z));
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, kKeyFramePadY * z));
  ImGui::Indent(kKeyFramePadX * z);
  return ImGui::BeginTable(grid, 2, ImGuiTableFlags_SizingFixedFit);
}

void end_key_frame(bool table, const ThemePalette& p) {
  const float z = ui_zoom();
  if (table) ImGui::EndTable();
  ImGui::Unindent(kKeyFramePadX * z);
  ImGui::Dummy(ImVec2(0, kKeyFramePadY * z));
  ImGui::EndGroup();
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max(ImGui::GetItemRectMax().x + kKeyFramePadX * z, ImGui::GetItemRectMax().y);
  ImGui::GetWindowDrawList()->AddRect(min, max, to_u32(p.border), 6 * z, 0, 1);
}

std::optional<bool> new_key_body(const std::string& host, const host_key::NewKey& key, const ThemePalette& p,
                                 ShownControls* shown) {
  std::optional<bool> answer;
  const char* title = tr("New host key", "Nouvelle cle hote");
  // Closing the question refuses the key, as Reject does.
  if (dialog_header(p, "key-round", p.accent, title)) answer = true;
  connect_note(shown, "close");
  // The question scrolls under the title; its two answers stay below it.
  ScrollBody body("##host_key_body");
  min_content_width(kConnectFormWidth);
  const std::string text = std::string(tr("First connection to ", "Premiere connexion a ")) + host +
                           tr(". Verify this fingerprint with the server before accepting.",
                              ". Verifie cette empreinte aupres du serveur avant d'accepter.");
  ImGui::PushTextWrapPos(question_wrap_pos());
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  const bool table = begin_key_frame("host_key_new_grid");
  if (table) {
    key_frame_row("type", key.key_type, 12, p.text, p);
    key_frame_row(tr("fingerprint", "empreinte"), key.fingerprint, 11.5f, p.text, p);
  }
  end_key_frame(table, p);
  ImGui::Dummy(ImVec2(0, 6 * ui_zoom()));
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(p.muted));
  ImGui::PushTextWrapPos(question_wrap_pos());
  ImGui::TextUnformatted(tr("Will be remembered in the application's known_hosts.",
                            "Sera memorisee dans le known_hosts de l'application."));
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  body.footer();
  dialog_footer_space();
  const char* reject = tr("Reject", "Refuser");
  const char* accept = tr("Accept", "Accepter");
  align_right(two_buttons_width(std::nullopt, reject, "check", accept), body);
  if (secondary_button(p, reject).clicked) answer = true;
  connect_note(shown, "Reject");
  ImGui::SameLine();
  if (accent_button(p, "check", accept).clicked) answer = false;
  connect_note(shown, "Accept");
  return answer;
}

std::optional<bool> changed_key_body(const host_key::ChangedKey& key, const ThemePalette& p, ShownControls* shown) {
  std::optional<bool> answer;
  // Closing the question keeps the remembered key, as Abort does.
  if (dialog_header(p, "shield-alert", p.danger, tr("The host key has changed", "La cle hote a change"))) answer = true;
  connect_note(shown, "close");
  ScrollBody body("##host_key_body");
  min_content_width(kConnectFormWidth);
  ImGui::PushTextWrapPos(question_wrap_pos());
  ImGui::TextUnformatted(tr("The server presented a different key than the one remembered. This happens after a "
                            "server reinstall, but it is also the signature of an interception.",
                            "Le serveur presente une cle differente de celle memorisee. Cela arrive apres une "
                            "reinstallation du serveur, mais c'est aussi la signature d'une interception."));
  ImGui::PopTextWrapPos();
  const bool table = begin_key_frame("host_key_changed_grid");
  if (table) {
    key_frame_row("type", key.key_type, 12, p.text, p);
    key_frame_row(tr("known", "connue"), key.known_fingerprint, 11.5f, p.muted, p);
    key_frame_row(tr("received", "recue"), key.received_fingerprint, 11.5f, p.danger, p);
  }
  end_key_frame(table, p);
  body.footer();
  dialog_footer_space();
  const char* replace = tr("Replace the key", "Remplacer la cle");
  const char* abort = tr("Abort", "Interrompre");
  align_right(two_buttons_width(std::nullopt, replace, std::nullopt, abort), body);
  if (secondary_button(p, replace).clicked) answer = false;
  connect_note(shown, "Replace the key");
  ImGui::SameLine();
  if (danger_button(p, std::nullopt, abort).clicked) answer = true;
  connect_note(shown, "Abort");
  return answer;
}

}  // namespace

std::optional<bool> show_host_key_window(const ConnectFormState& form, const ThemePalette& p, ShownControls* shown) {
  if (!form.host_key_prompt) return std::nullopt;
  std::optional<bool> answer;
  place_next_window();
  if (auto* fresh = std::get_if<host_key::NewKey>(&*form.host_key_prompt)) {
    if (ImGui::Begin(tr("New host key", "Nouvelle cle hote"), nullptr, kConnectWindowFlags)) {
      mark_modal_window();
      answer = new_key_body(form.host, *fresh, p, shown);
    }
    ImGui::End();
    return answer;
  }
  const auto& changed = std::get<host_key::ChangedKey>(*form.host_key_prompt);
  ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(p.danger));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  const bool open = ImGui::Begin(tr("The host key has changed", "La cle hote a change"), nullptr, kConnectWindowFlags);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  if (open) {
    mark_modal_window();
    answer = changed_key_body(changed, p, shown);
  }
  ImGui::End();
  return answer;
}

}  // namespace quillmoor

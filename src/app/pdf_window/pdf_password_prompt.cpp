/*
 * Draws a centred lock, message, password field and Open button, and returns the typed text on the
 * frame it is submitted, while the caller keeps that text between frames.
 */
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/text_field.h"
#include "app/kit/widgets.h"
#include "app/pdf_window/pdf_window_draw.h"
#include "text/lang.h"

namespace quillmoor {

namespace {

// Places only the next item. In 400 pixels, a 220 pixel item moves right by 90; one wider than the
// region stays at the left edge.
void pdf_centre_next(float width) {
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) / 2));
}

}  // namespace

std::optional<std::string> pdf_password_prompt(const ThemePalette& p, bool wrong_password, std::string& password) {
  const float z = ui_zoom();
  std::optional<std::string> submitted;
  pdf_centre_next(20 * z);
  draw_icon(lucide_icon("lock", 20, p.accent));
  const char* label = wrong_password ? tr("Wrong password.", "Mot de passe incorrect.")
                                     : tr("This document is password protected.",
                                          "Ce document est protege par un mot de passe.");
  pdf_centre_next(ImGui::CalcTextSize(label).x);
  ImGui::TextUnformatted(label);
  pdf_centre_next(220 * z);
  ImGui::SetNextItemWidth(220 * z);
  const bool entered =
      kit_input_text("##pdf_password", password,
                     FieldOptions{.flags = ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue,
                                  .escape_keeps_text = true});
  // The field keeps the keyboard focus so the user can type at once.
  if (!ImGui::IsItemActive() && !entered) ImGui::SetKeyboardFocusHere(-1);
  // An empty password is returned as well: only nullopt means that nothing was submitted.
  if (entered) submitted = password;
  const char* open = tr("Open", "Ouvrir");
  // The 24 points stand for the button's padding around its text, since its width is needed before
  // it is drawn.
  pdf_centre_next(ImGui::CalcTextSize(open).x + 24 * z);
  if (accent_button(p, std::nullopt, open).clicked) submitted = password;
  return submitted;
}

}  // namespace quillmoor

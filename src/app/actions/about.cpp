#include "app/actions/about.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/actions/dialogs.h"
#include "app/kit/fonts.h"
#include "app/kit/scroll_body.h"
#include "app/kit/widgets.h"
#include "shell/app_main.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

void centred(const std::string& text) {
  const float w = ImGui::CalcTextSize(text.c_str()).x;
  const float avail = ImGui::GetContentRegionAvail().x;
  if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
  ImGui::TextUnformatted(text.c_str());
}

void with_font(TextStyle style, const auto& draw) {
  ImFont* font = text_style_font(style);
  if (font) ImGui::PushFont(font);
  draw();
  if (font) ImGui::PopFont();
}

void rows(const std::vector<LicenceRow>& list, Color32 muted) {
  for (const LicenceRow& row : list) {
    with_font(TextStyle::Small, [&] {
      ImGui::TextUnformatted(row.component.c_str());
      ImGui::SameLine();
      const float w = ImGui::CalcTextSize(row.licence.c_str()).x;
      const float right = ImGui::GetWindowContentRegionMax().x - w;
      if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
      ImGui::PushStyleColor(ImGuiCol_Text, to_u32(muted));
      ImGui::TextUnformatted(row.licence.c_str());
      ImGui::PopStyleColor();
    });
  }
}

// Bold: the semi-bold face at the size of `style`.
void bold(TextStyle style, const auto& draw) {
  ImFont* font = kit_font(FontFamily::GeistSansSemiBold, text_style(style, ui_font_size()).size);
  if (font) ImGui::PushFont(font);
  draw();
  if (font) ImGui::PopFont();
}

void section_heading(const char* text, Color32 muted) {
  bold(TextStyle::Small, [&] {
    ImGui::PushStyleColor(ImGuiCol_Text, to_u32(muted));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
  });
}

void space(float h) { ImGui::Dummy(ImVec2(0, h * ui_zoom())); }

}  // namespace

std::vector<LicenceRow> shipped_licence_rows() {
  // Only what is inside this build's executable: the system libraries it
  // links (SDL2, libarchive, RE2, ICU, OpenSSL...) are the system's, and the
  // video and PDF engines are not part of it.
  return {
      {"Quillmoor", "© 2026 Quillmoor developers"},
      {"Dear ImGui 1.86", "MIT"},
      {"Polices Geist et Geist Mono", "SIL Open Font License 1.1"},
      {"Icônes Lucide", "ISC"},
      {"nlohmann/json", "MIT"},
  };
}

std::vector<LicenceRow> online_licence_rows() { return {}; }

std::string about_version_line() {
  const std::string full = version_text();  // "Quillmoor v1.2.3"
  const size_t v = full.rfind(" v");
  return v == std::string::npos ? full : full.substr(v + 1);
}

void licences_block(const std::vector<LicenceRow>& shipped, const std::vector<LicenceRow>& online) {
  const ThemePalette p = current_palette();
  section_heading(tr("Shipped with the application", "Livré avec l'application"), p.muted);
  rows(shipped, p.muted);
  if (!online.empty()) {
    space(6);
    section_heading(tr("Services and data used online", "Services et données consultés en ligne"), p.muted);
    rows(online, p.muted);
  }
  space(6);
  with_font(TextStyle::Small, [&] {
    ImGui::PushStyleColor(ImGuiCol_Text, to_u32(p.muted));
    ImGui::TextWrapped("%s", tr("The full text of each licence travels with the component it covers, in the "
                                "installation folder.",
                                "Le texte intégral de chaque licence accompagne le composant concerné, dans le "
                                "dossier d'installation."));
    ImGui::PopStyleColor();
  });
}

void about_window(DialogFrame& frame, AppConfig& config) {
  const ThemePalette p = current_palette();
  if (dialog_header(p, "info", p.accent, tr("About Quillmoor", "À propos de Quillmoor"))) frame.close_requested = true;
  // The text and the check box scroll under the title (in a short window);
  // Close stays below them.
  ScrollBody body("##about_body", 0, 0, true);
  with_font(TextStyle::Heading, [] { centred("Quillmoor"); });
  centred(about_version_line());
  space(4);
  centred(tr("Dual-pane file manager (C++, Dear ImGui).", "Gestionnaire de fichiers double panneau (C++, Dear ImGui)."));
  space(10);
  ImGui::Separator();
  space(8);
  bold(TextStyle::Body, [&] {
    ImGui::PushStyleColor(ImGuiCol_Text, to_u32(p.danger));
    ImGui::TextUnformatted(tr("⚠  Experimental software, under development",
                              "⚠  Logiciel expérimental, en cours de développement"));
    ImGui::PopStyleColor();
  });
  space(3);
  ImGui::TextWrapped("%s",
                     tr("It is intended neither for production nor for safety-critical use. You use it at your own "
                        "risk: no warranty is given, either that it works or that what it shows or exports is "
                        "correct. Check any value before making an engineering decision from it.",
                        "Il n'est destiné ni à un environnement de production, ni à un usage critique. Son "
                        "utilisation se fait aux risques de l'utilisateur : aucune garantie n'est donnée, ni sur son "
                        "fonctionnement, ni sur l'exactitude de ce qu'il affiche ou exporte. Vérifiez toute valeur "
                        "avant d'en tirer une décision technique."));
  space(10);
  ImGui::Separator();
  space(8);
  bold(TextStyle::Body, [] { ImGui::TextUnformatted("Licences"); });
  space(4);
  // Where the body scrolls already (a short window, a large zoom), the
  // licences are part of it: a list that scrolls inside a part that scrolls
  // shows a strip of itself until that part is scrolled to it.
  if (ImGui::GetCurrentWindow()->ScrollMax.y > 0.5f) {
    licences_block(shipped_licence_rows(), online_licence_rows());
  } else {
    // At most 150 points: shorter when the rows take less, as measured in
    // the last frame, so no empty band stands between them and the box.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID measured = ImGui::GetID("##licences_height");
    const float most = 150 * ui_zoom();
    ImGui::BeginChild("##licences", ImVec2(0, std::min(most, storage->GetFloat(measured, most))), false);
    licences_block(shipped_licence_rows(), online_licence_rows());
    const float used = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
    ImGui::EndChild();
    storage->SetFloat(measured, std::max(1.0f, used));
  }
  space(10);
  ImGui::Separator();
  space(8);
  space(6);
  if (ImGui::Checkbox(tr("Don't show at startup", "Ne plus afficher au demarrage"), &config.hide_about_on_startup))
    (void)save_config(config);  // the box keeps its value whatever the write did
  body.footer();
  bool close = false;
  dialog_footer(std::nullopt, [&] { close = footer_button(frame, "close", accent_button(p, std::nullopt, tr("Close", "Fermer"))); });
  if (close) frame.close_requested = true;
}

}  // namespace quillmoor

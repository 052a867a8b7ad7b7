// The header row: icon, file name, document counter and, at the right end,
// the toolbar; in a narrow window the controls before the search go on rows
// of their own below.
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "app/kit/header_bar.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/widgets.h"
#include "app/pdf_window/pdf_window_draw.h"
#include "app/viewer_window/viewer_bar_button.h"
#include "entries/paths.h"
#include "text/lang.h"
#include "app/kit/text_field.h"
#include "app/kit/text_items.h"

namespace quillmoor {

namespace {

void pdf_next_item() { ImGui::SameLine(); }

void pdf_search_field(PdfViewer& v) {
  if (v.focus_search) {
    v.focus_search = false;
    ImGui::SetKeyboardFocusHere(0);
  }
  ImGui::SetNextItemWidth(170 * ui_zoom());
  ImGui::BeginDisabled(!v.ready());
  const bool entered = kit_input_text("##pdf_search", v.search_text,
                                      FieldOptions{.flags = ImGuiInputTextFlags_EnterReturnsTrue,
                                                   .hint = tr("Search (Ctrl+F)", "Rechercher (Ctrl+F)"),
                                                   .escape_keeps_text = true});
  ImGui::EndDisabled();
  if (entered) {
    kit_field_keeps_the_keyboard();  // Enter again, or held, moves on
    v.submit_search(ImGui::GetIO().KeyShift);
  }
}

void pdf_page_field(PdfViewer& v, bool window_has_keyboard) {
  ImGui::BeginDisabled(!v.ready());
  ImGui::SetNextItemWidth(38 * ui_zoom());
  kit_input_text("##pdf_page", v.page_input, FieldOptions{.escape_keeps_text = true});
  ImGui::EndDisabled();
  // Another window took the keyboard: the field has lost it too.
  if (ImGui::IsItemActive() && !window_has_keyboard) ImGui::ClearActiveID();
  if (ImGui::IsItemDeactivated()) v.submit_page_input();
  if (!ImGui::IsItemActive()) v.page_input = std::to_string(v.current_page + 1);
}

// The toolbar is laid out from the right edge: whatever the status and the
// match buttons show, they keep one width, so the search field and the
// controls to its left never move under the pointer.
void pdf_search_status_slot(const PdfViewer& v, const ThemePalette& p) {
  ImGui::PushFont(kit_font(FontFamily::GeistMonoMedium, 11));
  const std::string status = pdf_search_status(v);
  float widest = ImGui::CalcTextSize(status.c_str()).x;
  for (const char* text : {tr("searching...", "recherche..."), tr("no match", "aucun resultat"), "999 / 999"})
    widest = std::max(widest, ImGui::CalcTextSize(text).x);
  const float shown = ImGui::CalcTextSize(status.c_str()).x;
  ImGui::PopFont();
  if (!status.empty()) {
    bar_label(FontFamily::GeistMonoMedium, 11, p.muted, status);
    ImGui::SameLine(0, 0);
  }
  ImGui::Dummy(ImVec2(widest - shown, 1));
}

// A label in a slot as wide as `widest` (or the label, when longer): the page
// count from a document still opening ("/ 0") to one of hundreds of pages,
// the zoom from one document's fit to the next, leave the page and document
// buttons to their left where they were.
void pdf_label_slot(const std::string& label, const char* widest, const ThemePalette& p) {
  ImGui::PushFont(kit_font(FontFamily::GeistMonoMedium, 11.5f));
  const float shown = ImGui::CalcTextSize(label.c_str()).x;
  const float room = std::max(shown, ImGui::CalcTextSize(widest).x);
  ImGui::PopFont();
  bar_label(FontFamily::GeistMonoMedium, 11.5f, p.muted, label);
  ImGui::SameLine(0, 0);
  ImGui::Dummy(ImVec2(room - shown, 1));
}

void pdf_match_buttons_slot(PdfViewer& v, const ThemePalette& p) {
  if (v.matches.empty()) {
    // Two bar buttons without a frame: 24 points wide each (the icon, 16,
    // and its padding fit inside), and the spacing between them.
    const float button = 24 * ui_zoom();
    ImGui::Dummy(ImVec2(button * 2 + ImGui::GetStyle().ItemSpacing.x, 1));
    return;
  }
  if (viewer_bar_button(p, "##pdf_prev_match", "chevron-up", tr("Previous match (Shift+F3)", "Resultat precedent (Maj+F3)")))
    v.previous_match();
  pdf_next_item();
  if (viewer_bar_button(p, "##pdf_next_match", "chevron-down", tr("Next match (F3)", "Resultat suivant (F3)")))
    v.next_match();
}

// The controls in reading order; the bar puts them on its rows.
void pdf_toolbar(BarRows& bar, PdfViewer& v, const ThemePalette& p, std::optional<ViewerAction>& action,
                 bool window_has_keyboard) {
  const bool ready = v.ready();
  const size_t pages = v.page_count();
  auto separator = [&](const char* key) { bar.item(key, [&] { toolbar_separator(p); }, BarItem::Separator); };
  if (v.documents.size() >= 2) {
    bar.item("documents", [&] {
      if (viewer_bar_button(p, "##pdf_prev_doc", "skip-back",
                            tr("Previous document in folder", "Document precedent du dossier")))
        v.previous_document();
      pdf_next_item();
      if (viewer_bar_button(p, "##pdf_next_doc", "skip-forward",
                            tr("Next document in folder", "Document suivant du dossier")))
        v.next_document();
    });
    separator("documents_end");
  }
  bar.item("pages", [&] {
    if (viewer_bar_button(p, "##pdf_prev_page", "chevron-left", tr("Previous page (Left)", "Page precedente (Gauche)"),
                          false, ready && v.current_page > 0))
      v.go_to_page(static_cast<int64_t>(std::max<uint64_t>(v.current_page, 1) - 1));
    pdf_next_item();
    if (viewer_bar_button(p, "##pdf_next_page", "chevron-right", tr("Next page (Right)", "Page suivante (Droite)"), false,
                          ready && v.current_page + 1 < pages))
      v.go_to_page(static_cast<int64_t>(v.current_page + 1));
    pdf_next_item();
    pdf_page_field(v, window_has_keyboard);
    pdf_next_item();
    pdf_label_slot("/ " + std::to_string(pages), "/ 0000", p);
  });
  separator("pages_end");
  bar.item("zoom", [&] {
    if (viewer_bar_button(p, "##pdf_zoom_out", "zoom-out", tr("Zoom out (-, Ctrl+wheel)", "Zoom arriere (-, Ctrl+molette)")))
      v.set_zoom(v.zoom / 1.2f, ZoomMode::Custom);
    pdf_next_item();
    pdf_label_slot(fmt::format("{} %", std::lround(v.zoom * 100)), "1600 %", p);
    pdf_next_item();
    if (viewer_bar_button(p, "##pdf_zoom_in", "zoom-in", tr("Zoom in (+, Ctrl+wheel)", "Zoom avant (+, Ctrl+molette)")))
      v.set_zoom(v.zoom * 1.2f, ZoomMode::Custom);
  });
  bar.item("fit", [&] {
    if (viewer_bar_button(p, "##pdf_fit_width", "chevrons-right", tr("Fit width (W)", "Pleine largeur (W)"),
                          v.zoom_mode == ZoomMode::FitWidth))
      v.set_zoom(v.zoom, ZoomMode::FitWidth);
    pdf_next_item();
    if (viewer_bar_button(p, "##pdf_fit_page", "scan", tr("Whole page (0)", "Page entiere (0)"),
                          v.zoom_mode == ZoomMode::FitPage))
      v.set_zoom(v.zoom, ZoomMode::FitPage);
  });
  separator("zoom_end");
  // A comic archive has no text: no search, copy or print.
  if (!v.comic()) {
    bar.item("search", [&] {
      ImGui::AlignTextToFramePadding();
      draw_icon(lucide_icon("search", 14, p.muted));
      pdf_next_item();
      pdf_search_field(v);
      pdf_next_item();
      pdf_search_status_slot(v, p);
      pdf_next_item();
      pdf_match_buttons_slot(v, p);
    });
    separator("search_end");
    bar.item("copy", [&] {
      if (viewer_bar_button(p, "##pdf_copy", "copy", tr("Copy the current page's text", "Copier le texte de la page courante"),
                            false, ready) &&
          v.engine)
        v.send_page_text();
    });
    // `lp` runs on a thread of its own; its status shows once it has ended.
    bar.item("print", [&] {
      if (viewer_bar_button(p, "##pdf_print", "printer",
                            tr("Print (system print queue)", "Imprimer (file d'impression du systeme)")))
        v.start_print();
    });
  }
  if (auto status = v.take_print_status()) action = viewer_action::Status{std::move(*status)};
  bar.item("open_with", [&] {
    if (viewer_bar_button(p, "##pdf_open_with", "app-window",
                          tr("Open with the default application", "Ouvrir avec l'application par defaut")))
      action = viewer_action::OpenWithDefault{v.current_file()};
  });
  bar.item("fullscreen", [&] {
    if (viewer_bar_button(p, "##pdf_fullscreen", "maximize", tr("Full screen (F11)", "Plein ecran (F11)")))
      action = viewer_action::ToggleFullscreen{};
  });
  separator("window_end");
  bar.item("close", [&] {
    if (viewer_bar_button(p, "##pdf_close", "x", tr("Close (Escape)", "Fermer (Echap)"))) action = viewer_action::Close{};
  });
}

}  // namespace

float pdf_header_row(PdfViewer& v, const ThemePalette& p, ImVec2 min, ImVec2 max, std::optional<ViewerAction>& action,
                     ShownControls* shown, bool window_has_keyboard) {
  const float z = ui_zoom();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * z, 4 * z));
  HeaderTitle title;
  title.icon = v.comic() ? "image" : "file-text";
  title.name = utf8_lossy(path_last_component(v.current_file()).value_or(std::string()));
  if (v.documents.size() >= 2) title.detail = fmt::format("{} / {}", v.document_index + 1, v.documents.size());
  BarRows bar("pdf_toolbar", header_bar_layout(min, max, title), shown);
  const DrawnTitle drawn = draw_header_title(bar, min, max, title, p);
  if (drawn.hovered) {
    const std::string full = path_text(v.current_file());
    kit_tooltip(v.title ? full + "\n" + *v.title : full);
  }
  pdf_toolbar(bar, v, p, action, window_has_keyboard);
  if (bar.finish()) v.request_repaint();
  ImGui::PopStyleVar();
  return drawn.bottom;
}

}  // namespace quillmoor

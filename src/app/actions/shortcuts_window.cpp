#include "app/actions/shortcuts_window.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "app/actions/dialogs.h"
#include "app/kit/fonts.h"
#include "app/kit/scroll_body.h"
#include "app/kit/widgets.h"
#include "chrome/shortcuts_help.h"
#include "text/lang.h"

namespace quillmoor {
namespace {

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

}  // namespace

void shortcuts_window(DialogFrame& frame) {
  const ThemePalette p = current_palette();
  dialog_min_width(420);
  if (dialog_header(p, "keyboard", p.accent, tr("Keyboard shortcuts", "Raccourcis clavier")))
    frame.close_requested = true;
  const std::vector<ShortcutHelpLine> lines = shortcut_help_table(interface_lang());
  ImFont* mono = text_style_font(TextStyle::Monospace);
  // Column widths from the texts; the descriptions wrap when the window
  // (small, or zoomed in) cannot hold them on one line.
  float key_width = 0, text_width = 0;
  for (const ShortcutHelpLine& row : lines) {
    if (mono) ImGui::PushFont(mono);
    key_width = std::max(key_width, ImGui::CalcTextSize(row.key.c_str()).x);
    if (mono) ImGui::PopFont();
    text_width = std::max(text_width, ImGui::CalcTextSize(row.text.c_str()).x);
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  const float room = ImGui::GetIO().DisplaySize.x - 16 * ui_zoom() - 2 * style.WindowPadding.x -
                     key_width - 4 * style.CellPadding.x - style.ScrollbarSize;
  text_width = std::max(std::min(text_width, room), 80.0f);
  // The rows scroll under the title; Close and About stay below them.
  ScrollBody body("##help_rows");
  // As wide as its two columns, not as the body: the body takes its width
  // from last frame's content, and a table filling it would keep the
  // window at its zoomed width.
  if (ImGui::BeginTable("help_grid", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_NoHostExtendX)) {
    ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed, key_width);
    ImGui::TableSetupColumn("text", ImGuiTableColumnFlags_WidthFixed, text_width);
    for (const ShortcutHelpLine& row : lines) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      if (mono) ImGui::PushFont(mono);
      text(row.key);
      if (mono) ImGui::PopFont();
      ImGui::TableNextColumn();
      ImGui::PushTextWrapPos(0);
      text(row.text);
      ImGui::PopTextWrapPos();
    }
    ImGui::EndTable();
  }
  body.footer();
  bool close = false, about = false;
  dialog_footer(std::nullopt, [&] {
    close = footer_button(frame, "close", accent_button(p, std::nullopt, tr("Close", "Fermer")));
    ImGui::SameLine();
    about = ImGui::Button(tr("About", "À propos"));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    frame.buttons.push_back({"about", a.x, a.y, b.x, b.y});
  });
  if (close) frame.close_requested = true;
  if (about) frame.about_requested = true;
}

}  // namespace quillmoor

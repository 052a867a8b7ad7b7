#include "app/actions/shortcuts_window.h"

#include <imgui.h>

#include "app/actions/dialogs.h"
#include "app/kit/fonts.h"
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
  if (ImGui::BeginTable("help_grid", 2, ImGuiTableFlags_RowBg)) {
    ImFont* mono = text_style_font(TextStyle::Monospace);
    for (const ShortcutHelpLine& row : shortcut_help_lines(interface_lang())) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      if (mono) ImGui::PushFont(mono);
      text(row.key);
      if (mono) ImGui::PopFont();
      ImGui::TableNextColumn();
      text(row.text);
    }
    ImGui::EndTable();
  }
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

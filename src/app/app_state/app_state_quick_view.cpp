// F3 and the quick-preview window the main frame hosts.
#include <imgui.h>


#include "app/app_state/app_state.h"
#include "app/kit/fonts.h"
#include "app/kit/icons.h"
#include "app/chrome/quick_preview.h"
#include "app/kit/thumb_loader.h"
#include "entries/paths.h"
#include "text/text_format.h"
#include "app/kit/text_items.h"

namespace quillmoor {

namespace {

// Rendered pictures go to the GPU the way the icons and thumbnails do; the
// texture goes with the record's last copy.
std::optional<PreviewTexture> upload_preview_picture(const RgbaImage& picture, std::string name) {
  if (picture.width <= 0 || picture.height <= 0) return std::nullopt;
  ImTextureID id = upload_rgba_texture(picture);
  if (!id) return std::nullopt;
  auto keeper = std::make_shared<ThumbTexture>();
  keeper->id = id;
  keeper->width = static_cast<uint32_t>(picture.width);
  keeper->height = static_cast<uint32_t>(picture.height);
  return PreviewTexture{std::move(name), reinterpret_cast<uintptr_t>(id), keeper->width, keeper->height,
                        std::move(keeper)};
}

}  // namespace

void AppState::quick_view() {
  Tab& tab = active_tab();
  std::vector<fs::path> paths = tab.selected_paths();
  if (paths.size() != 1) return;
  const fs::path path = paths.front();
  std::error_code ec;
  // a failure to read it counts as a file; a server or archive path names no local one
  if (!is_virtual_path(path) && fs::is_directory(path, ec)) return;
  if (tab.is_local() && open_in_viewer(path, true)) return;
  quick_preview = build_quick_preview(path, upload_preview_picture);
}

void quick_preview_window(AppState& app, const ThemePalette& p) {
  if (!app.quick_preview) return;
  const fs::path path = app.quick_preview->path;
  const std::string title = utf8_lossy(path_last_component(path).value_or(std::string()));
  std::optional<std::string> size_text;
  if (app.quick_preview->size) size_text = format_size(*app.quick_preview->size);
  const bool edit_offered = std::holds_alternative<quick_content::Text>(app.quick_preview->content);
  const float z = ui_zoom();
  ImGui::SetNextWindowSize(ImVec2(620 * z, 460 * z), ImGuiCond_FirstUseEver);
  PreviewPanelReport report;
  if (kit_begin_window(title, "quick_preview", nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    preview_panel(p, entry_icon_name(false, false, file_name_extension(path)), title, size_text, report, edit_offered,
                  *app.quick_preview, &app.thumb_loader, app.shown_controls);
  }
  ImGui::End();
  if (report.edit) {
    app.quick_preview.reset();
    app.start_edit_file(app.active_side, path);
  } else if (report.close) {
    app.quick_preview.reset();
  }
}

}  // namespace quillmoor

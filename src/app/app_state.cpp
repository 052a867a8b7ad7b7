/*
 * Builds the application object from the saved configuration, draws it every frame as one
 * borderless window and saves the folders when it ends. The constructor fills the two pane
 * folders, update only reads them, and on_exit copies them back into the configuration, so the
 * same two paths make the round trip from one run to the next.
 */
#include "app/app_state.h"

#include <imgui.h>

#include "lang.h"
#include "log.h"

namespace quillmoor {

namespace {

// A saved folder counts when it is a real folder (not a link to one).
fs::path usable_folder(const fs::path& saved) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder has the type symlink and gives the
  // home folder. With the error code, an unreadable path gives another type instead of throwing.
  if (!saved.empty() && fs::symlink_status(saved, ec).type() == fs::file_type::directory) return saved;
  return home_folder();
}

}  // namespace

AppState::AppState(CreationContext& cc, AppConfig cfg, std::optional<fs::path> start_path,
                   std::optional<fs::path> view_file)
    : config(std::move(cfg)), ctx(cc.ctx), pending_view_file(std::move(view_file)),
      main_window_handle(cc.native_window) {
  pane_folders[0] = usable_folder(config.left_path);
  pane_folders[1] = usable_folder(config.right_path);
  if (start_path) {
    std::error_code ec;
    // A file stands for its folder: /data/a.txt opens /data. A bare a.txt has an empty parent, and
    // the pane keeps its saved folder.
    fs::path folder = fs::is_directory(*start_path, ec) ? *start_path : start_path->parent_path();
    if (!folder.empty() && fs::is_directory(folder, ec)) pane_folders[static_cast<size_t>(active_side)] = folder;
  }
  if (auto image = decode_embedded_image()) app_image = std::make_shared<const RgbaImage>(std::move(*image));
}

void AppState::logic(GuiContext&) {}

void AppState::update(GuiContext&) {
  const ImGuiViewport* view = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(view->WorkPos);
  ImGui::SetNextWindowSize(view->WorkSize);
  ImGui::Begin("main", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::TextUnformatted(version_text().c_str());
  ImGui::Separator();
  if (ImGui::BeginTable("panes", 2, ImGuiTableFlags_Borders | ImGuiTableFlags_SizingStretchSame)) {
    ImGui::TableNextRow();
    for (size_t side = 0; side < 2; ++side) {
      ImGui::TableSetColumnIndex(static_cast<int>(side));
      ImGui::TextUnformatted(side == 0 ? tr("Left", "Gauche") : tr("Right", "Droite"));
      // The path goes through "%s" because a percent sign in a folder name would otherwise be read
      // as a format.
      ImGui::TextWrapped("%s", pane_folders[side].string().c_str());
    }
    ImGui::EndTable();
  }
  ImGui::End();
}

void AppState::on_exit() {
  // Both paths must be in the configuration before save_config writes it.
  config.left_path = pane_folders[0];
  config.right_path = pane_folders[1];
  (void)save_config(config);  // the exit sequence reports nothing
  log_normal_stop();
}

void AppState::set_status(std::string text) { status.emplace(std::move(text), std::chrono::steady_clock::now()); }

std::unique_ptr<GuiApp> create_app(CreationContext& cc, StartArgs start) {
  // The framework's standard image loaders: ImGui shows textures the
  // application uploads itself, so there is nothing to install here.
  return std::make_unique<AppState>(cc, std::move(start.config), std::move(start.start_path),
                                    std::move(start.view_file));
}

}  // namespace quillmoor

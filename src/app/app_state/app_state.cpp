/*
 * Sets up the application object from the saved configuration or the active session, and holds its
 * shared services: status line, error dialog, tab closing, session naming and the final save.
 * Panes come first, then a start path may redirect the active tab, then drives, pictures and
 * viewer windows are set up. Failures pass through report_error, which logs them and puts a
 * message in the one dialog slot. The configuration is the state shared throughout: start-up reads
 * it, and on_exit writes the panes' folders back into it.
 */
#include "app/player_window/video_player_window.h"
#include "app/app_state/app_state.h"

#include <imgui.h>

#include "app/kit/fonts.h"
#include "comic/comic_unpack.h"
#include "app/viewer_window/image_viewer_window.h"
#include "app/pdf_window/pdf_viewer_window.h"
#include "text/lang.h"
#include "diagnostics/log.h"
#include "shell/session_slots.h"

namespace quillmoor {

namespace {

// A saved folder counts when it is a real folder (not a link to one).
fs::path usable_folder(const fs::path& saved) {
  std::error_code ec;
  if (!saved.empty() && fs::symlink_status(saved, ec).type() == fs::file_type::directory) return saved;
  return home_folder();
}

// What start-up takes from a session or from the saved folders. The constructor uses only the
// panes and works out the active side again in its body.
struct StartPanes {
  std::array<Pane, 2> panes;
  PaneSide active_side;
};

StartPanes start_panes(AppConfig& config) {
  // A filled active session wins over the two saved folders. The slot is checked before sessions
  // is dereferenced, so an active session pointing at an empty slot falls through to left_path and
  // right_path.
  if (config.active_session && slot_filled(config, *config.active_session)) {
    TabSession copy = *config.sessions[*config.active_session];
    config.view_mode = copy.view_mode;  // for this run; saved with the next save
    return {{apply_pane_snapshots(copy.left, config.show_hidden), apply_pane_snapshots(copy.right, config.show_hidden)},
            copy.active_side};
  }
  return {{Pane(usable_folder(config.left_path)), Pane(usable_folder(config.right_path))}, PaneSide::Left};
}

}  // namespace

AppState::AppState(CreationContext& cc, AppConfig cfg, std::optional<fs::path> start_path,
                   std::optional<fs::path> view_file)
    : config(std::move(cfg)),
      panes([&] {
        // This runs while panes is being initialised and reads config, which works because the
        // class declares config before panes. Members are initialised in declaration order,
        // whatever the order written here.
        install_fonts(ImGui::GetCurrentContext(), config.theme, config.font_size, config.scale);
        return std::move(start_panes(config).panes);
      }()),
      ctx(cc.ctx),
      window(cc.window),
      pending_view_file(std::move(view_file)),
      main_window(cc.native_window && cc.native_display
                      ? std::optional<NativeWindow>(NativeWindow{cc.native_display, *cc.native_window})
                      : std::nullopt),
      drive_space(repaint_requester()) {
  if (auto copies = TempCopies::in_private_temp()) temp_copies = std::move(*copies);
  remove_dead_comic_folders();  // what killed sessions left unpacked
  // Same condition as in start_panes, so the side matches the panes that were restored. It must be
  // settled before the start path, which opens in the active tab.
  if (config.active_session && slot_filled(config, *config.active_session))
    active_side = config.sessions[*config.active_session]->active_side;
  else
    active_side = PaneSide::Left;
  if (start_path) {
    std::error_code ec;
    bool is_folder = fs::is_directory(*start_path, ec);
    fs::path folder = is_folder ? *start_path : start_path->parent_path();
    if (!folder.empty() && fs::is_directory(folder, ec)) {
      Tab& tab = active_tab();
      tab.go_to(folder, config.show_hidden);
      // A start path of /data/a.txt opens /data and then selects a.txt. focus_entry searches the
      // tab's entries, so it has to follow go_to.
      if (!is_folder) focus_entry(active_side, *start_path);
    }
  }
  drives = list_drives();
  drive_space.refresh(drives);
  drives_refreshed_at = std::chrono::steady_clock::now();
  if (!config.hide_about_on_startup) dialog = dialog::About{};
  if (auto image = decode_embedded_image()) app_image = std::make_shared<const AppImage>(std::move(*image));
  if (app_image) program_picture = RgbaImage{int(app_image->width), int(app_image->height), app_image->pixels};
  dir_watcher = std::make_unique<DirWatcher>(repaint_requester());
  // app_image is copied into the shared surface data here, so the picture must be decoded before
  // this line.
  viewers = std::make_unique<ViewerHost>(ViewerSurfaceShared{cc.window, cc.gl_context, ImGui::GetCurrentContext(), app_image});
  viewers->set_body(ViewerKind::Image, image_viewer_body());
  viewers->set_body(ViewerKind::Video, video_player_body());
  // Comic archives open here too, with the comic loader as the engine.
  viewers->set_body(ViewerKind::Pdf, pdf_viewer_body());
}

// The returned function holds only a weak pointer: it doesn't keep the context alive, and calling
// it after the context is gone does nothing. Zero or a negative delay repaints at once.
// drive_space, thumb_loader and system_dialogs call this while the object is being constructed, so
// they must stay declared after ctx.
RepaintRequester AppState::repaint_requester() const {
  std::weak_ptr<GuiContext> weak = ctx;
  return [weak](std::chrono::milliseconds delay) {
    if (auto c = weak.lock()) {
      if (delay.count() <= 0)
        c->request_repaint();
      else
        c->request_repaint_after(delay);
    }
  };
}

void AppState::on_exit() {
  if (viewers) viewers->close_all();
  // Only the folder of each pane's active tab is kept here; the other tabs are not stored.
  config.left_path = panes[0].active_tab().path;
  config.right_path = panes[1].active_tab().path;
  (void)save_config(config);  // the exit sequence reports nothing
  log_normal_stop();
}

std::chrono::steady_clock::time_point AppState::status_now() const {
  // A clock set in status_clock replaces the real one both for stamping a message and for the time
  // handed to the chrome, so the two stay comparable.
  return status_clock ? status_clock() : std::chrono::steady_clock::now();
}

// Shown for three seconds only: the log keeps what the user was told, as it
// does for the error dialogs.
void AppState::set_status(std::string text) {
  log_write(LogLevel::Info, "Statut affiche : " + text, true);
  status.emplace(std::move(text), status_now());
}

void AppState::report_error(std::string title, std::string detail) {
  std::string record = "Erreur affichee : ";
  record.append(title).append(" - ").append(detail);
  // The record is built and logged before title and detail are moved into the dialog, which leaves
  // them unspecified.
  log_write(LogLevel::Warn, record, true);
  dialog = dialog::Message{std::move(title), std::move(detail)};
}

// Stops at the first match. When the path is not listed, the selection and cursor stay as they
// were.
void AppState::focus_entry(PaneSide side, const fs::path& path) {
  Tab& tab = active_tab(side);
  for (size_t i = 0; i < tab.entries.size(); ++i) {
    if (!path_equal(tab.entries[i].path, path)) continue;
    tab.selection.clear();
    tab.selection.insert(tab.entries[i].path);
    tab.cursor = i;
    tab.scroll_to_cursor = true;
    return;
  }
}

void AppState::start_edit_file(PaneSide side, const fs::path& path) {
  edit_target(edit_target_for(active_tab(side), side, path));
}

void AppState::close_tab(PaneSide side, size_t index) {
  Pane& p = pane(side);
  if (index >= p.tabs.size()) return;
  // Checked before the last-tab rule, so a lone pinned tab still explains itself, while a lone
  // unpinned one is kept silently.
  if (p.tabs[index].pinned) {
    set_status(tr("Tab pinned: cannot close it (click its pin to unpin it).",
                  "Onglet epingle : impossible de le fermer (cliquez sur son epingle pour le detacher)."));
    return;
  }
  if (p.tabs.size() == 1) return;
  p.tabs.erase(p.tabs.begin() + static_cast<long>(index));
  // Keeps the active index in range: with three tabs and index 2 active, closing one leaves two,
  // and the index becomes 1.
  if (p.active >= p.tabs.size()) p.active = p.tabs.size() - 1;
}

bool AppState::save_config_reporting() {
  auto saved = save_config(config);
  if (saved) return true;
  report_error(tr("Cannot save the settings", "Enregistrement des reglages impossible"), saved.error());
  return false;
}

void confirm_session_name(AppState& app, const dialog::SessionName& dialog) {
  // Only a new session gets a default name; a rename passes the typed text on unchanged. A failed
  // save returns early, so the saved status never follows an error.
  if (dialog.is_new) {
    std::string name = session_name_or_default(dialog.name, dialog.slot);
    if (auto saved = save_session_slot(app.config, app.panes, app.active_side, dialog.slot, std::move(name)); !saved) {
      app.report_error(tr("Cannot save the session", "Enregistrement de la session impossible"), saved.error());
      return;
    }
    app.set_status(std::string(status_session_saved()));
    return;
  }
  if (auto renamed = rename_session_slot(app.config, dialog.slot, dialog.name); !renamed)
    app.report_error(tr("Cannot save the settings", "Enregistrement des reglages impossible"), renamed.error());
}

std::unique_ptr<GuiApp> create_app(CreationContext& cc, StartArgs start, std::optional<EarlyDecode> early_view_decode) {
  auto app = std::make_unique<AppState>(cc, std::move(start.config), std::move(start.start_path),
                                        std::move(start.view_file));
  // Tests the application's member because start.view_file has already been moved from. Without a
  // file to view, the early decode has no taker and its slot is abandoned.
  if (app->pending_view_file) app->early_view_decode = std::move(early_view_decode);
  else if (early_view_decode && early_view_decode->slot) early_view_decode->slot->abandon();
  return app;
}

// The view carries a pointer to program_picture, so it must not outlive this object.
ChromeView AppState::chrome_view() {
  return ChromeView{config, active_tab(), drives, sidebar_visible, active_session_slot().has_value(), status,
                    status_now(), &program_picture};
}

}  // namespace quillmoor

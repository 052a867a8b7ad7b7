/*
 * Turns the choices made in the toolbar, session bar and sidebar into changes of the AppState.
 * Each function receives one panel's result, edits the configuration in place and goes through
 * AppState for dialogs, messages and saving. Saving differs by panel: the toolbar gathers its
 * changes into one save, the session bar reports save errors handed back by the slot functions,
 * and the sidebar saves after each removal.
 */
#include "app/app_state/chrome_apply.h"

#include <imgui.h>

#include <type_traits>
#include <variant>

#include "app/app_state/app_state.h"
#include "app/kit/fonts.h"
#include "shell/session_slots.h"
#include "text/lang.h"

namespace quillmoor {

void apply_toolbar_actions(AppState& app, const ToolbarActions& a) {
  // Set by the changes below that need writing, so several in one frame cost one save. Sidebar
  // visibility does not set it, and hidden files are left to their own method.
  bool save = false;
  if (a.toggle_theme) {
    app.config.theme = app.config.theme == Theme::Dark ? Theme::Light : Theme::Dark;
    // Runs after the flip, as it is given the new theme.
    install_fonts(ImGui::GetCurrentContext(), app.config.theme, app.config.font_size, app.config.scale);
    save = true;
  }
  if (a.toggle_language) {
    app.config.lang = app.config.lang == Lang::En ? Lang::Fr : Lang::En;
    set_languages(app.config.lang);
    save = true;
  }
  if (a.toggle_sidebar) app.sidebar_visible = !app.sidebar_visible;
  if (a.open_compare) app.open_compare_window();
  if (a.view_mode) {
    app.config.view_mode = *a.view_mode;
    save = true;
  }
  if (a.toggle_hidden) app.toggle_hidden_files();
  if (a.toggle_verify) {
    app.config.verify_after_copy = !app.config.verify_after_copy;
    save = true;
  }
  if (a.open_palette) app.clear_palette_query();
  if (a.show_help) app.dialog = dialog::Shortcuts{};
  if (save) app.save_config_reporting();
}

void apply_session_bar_actions(AppState& app, const SessionBarActions& a) {
  AppConfig& c = app.config;
  if (a.restore) {
    if (auto restored = restore_session_slot(c, app.panes, app.active_side, *a.restore)) {
      app.set_status(restored->status);
      // A slot can be restored and its save still fail, so the status and the error are both
      // shown.
      if (restored->save_error)
        app.report_error(tr("Cannot save the settings", "Enregistrement des reglages impossible"), *restored->save_error);
    }
  }
  if (a.new_session) {
    if (auto slot = first_free_slot(c))
      app.dialog = dialog::SessionName{default_session_name(*slot), *slot, true, {}};
    else
      app.set_status(std::string(status_sessions_full()));
  }
  if (a.save_layout) app.save_layout_to_active_session();
  if (a.rename) {
    // A slot that is not filled has no name to read, so the dialog then starts with an empty one.
    std::string name = slot_filled(c, *a.rename) ? c.sessions[*a.rename]->name : std::string();
    app.dialog = dialog::SessionName{name, *a.rename, false, {}};
  }
  if (a.remove) {
    if (auto removed = delete_session_slot(c, *a.remove); !removed)
      app.report_error(tr("Cannot save the settings", "Enregistrement des reglages impossible"), removed.error());
  }
}

void apply_sidebar_action(AppState& app, const SidebarAction& action) {
  if (!action) return;
  AppConfig& c = app.config;
  // An index the list no longer holds does nothing.
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, sidebar::Navigate>) {
          app.active_tab().go_to(a.path, c.show_hidden);
        } else if constexpr (std::is_same_v<A, sidebar::AnalyzeDiskUsage>) {
          open_disk_usage_window(app.disk_usage, a.root);
        } else if constexpr (std::is_same_v<A, sidebar::RemoveFavorite>) {
          if (a.index >= c.favorites.size()) return;
          // Iterator offsets are signed, hence the cast; the check above keeps the index inside
          // the list.
          c.favorites.erase(c.favorites.begin() + static_cast<long>(a.index));
          app.save_config_reporting();
        } else if constexpr (std::is_same_v<A, sidebar::ConnectRemoteFavorite>) {
          if (a.index >= c.remote_favorites.size()) return;
          // The form is stored in the AppState first and submitted there, so what submitting
          // changes stays in the form the application holds.
          app.connect_form = ConnectFormState::from_favorite(app.active_side, c.remote_favorites[a.index]);
          submit_connect_form(*app.connect_form);
        } else {
          // Takes whatever kind is not named above and treats its index as a remote favorite to
          // remove, so a new kind needs its own branch before this one.
          if (a.index >= c.remote_favorites.size()) return;
          c.remote_favorites.erase(c.remote_favorites.begin() + static_cast<long>(a.index));
          app.save_config_reporting();
        }
      },
      *action);
}

}  // namespace quillmoor

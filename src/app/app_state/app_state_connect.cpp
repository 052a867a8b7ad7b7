#include <imgui.h>

#include "app/app_state/app_state.h"
#include "app/connect/connect_window.h"

namespace quillmoor {

void AppState::open_connect_form(PaneSide side) { connect_form = ConnectFormState::make(side); }

void AppState::poll_connect(GuiContext& gui) {
  if (!connect_form) return;
  ConnectPoll poll = poll_connect_form(*connect_form);
  // While an attempt runs, a frame every frame: its spinner turns and what
  // it reports next is taken without waiting for input.
  if (poll.repaint || connect_form->pending) gui.request_repaint();
  if (!poll.session) return;
  const PaneSide side = connect_form->side;
  // The favourite is saved before the tab is made.
  if (poll.favorite) {
    remember_favorite(config.remote_favorites, std::move(*poll.favorite));
    save_config_reporting();
  }
  Pane& target = pane(side);
  target.tabs.push_back(Tab::new_remote(std::move(*poll.session)));
  target.active = target.tabs.size() - 1;
  active_side = side;
  connect_form.reset();
}

void AppState::connect_windows(const ThemePalette& p) {
  if (!connect_form) return;
  ConnectDialogRequests r;
  show_connect_window(*connect_form, config.remote_favorites, r, p, shown_controls);
  if (r.connect) {
    submit_connect_form(*connect_form);
    if (ctx) ctx->request_repaint();
  }
  if (r.remove_favorite && *r.remove_favorite < config.remote_favorites.size()) {
    config.remote_favorites.erase(config.remote_favorites.begin() + static_cast<ptrdiff_t>(*r.remove_favorite));
    save_config_reporting();
  } else if (r.pick_favorite && *r.pick_favorite < config.remote_favorites.size()) {
    // The old form, and with it a running attempt, goes.
    connect_form = ConnectFormState::from_favorite(connect_form->side, config.remote_favorites[*r.pick_favorite]);
    return;
  }
  if (r.close || r.cancel) {
    connect_form.reset();
    return;
  }
  if (auto answer = show_host_key_window(*connect_form, p, shown_controls)) answer_host_key(*connect_form, *answer);
}

}  // namespace quillmoor

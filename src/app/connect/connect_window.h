// The connection form and the two host-key questions of SFTP, drawn from
// ConnectFormState. They report what the user asked for; the caller acts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/kit/theme.h"
#include "app/kit/transfers_controls.h"
#include "config/config_records.h"
#include "connect/connect_form.h"

namespace quillmoor {

struct ConnectDialogRequests {
  bool connect = false;
  bool cancel = false;
  bool close = false;  // the header's close control
  std::optional<size_t> pick_favorite;
  std::optional<size_t> remove_favorite;
};

// The form's content. Protocol and field edits go straight into `form`.
void connect_dialog(ConnectFormState& form, const std::vector<RemoteFavorite>& favorites,
                    ConnectDialogRequests& requests, const ThemePalette& p, ShownControls* shown = nullptr);

// The window around it, centred in the main window, sized to its content.
void show_connect_window(ConnectFormState& form, const std::vector<RemoteFavorite>& favorites,
                         ConnectDialogRequests& requests, const ThemePalette& p, ShownControls* shown = nullptr);

// The question's window when the form holds one; the answer of this frame
// (true refuses the key), none while unanswered.
std::optional<bool> show_host_key_window(const ConnectFormState& form, const ThemePalette& p,
                                         ShownControls* shown = nullptr);

}  // namespace quillmoor

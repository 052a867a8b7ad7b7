// The connection form's state and what happens to it: validation, the
// attempt it starts, the events of that attempt, and the favourite saved
// when it succeeds. No drawing here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config_enums.h"
#include "config/config_records.h"
#include "connect/remote_connect.h"

namespace quillmoor {

struct ConnectFormState {
  std::optional<quillops::Receiver<ConnectEvent>> pending;
  std::optional<quillops::Sender<bool>> host_key_answer;
  std::string host;
  std::string port = "22";
  std::string username;
  std::string password;  // memory only
  std::string root_path = "/";
  std::optional<std::string> error;
  std::optional<HostKeyPrompt> host_key_prompt;
  PaneSide side = PaneSide::Left;
  bool insecure_http = false;
  bool save_favorite = true;
  bool save_password = true;
  bool connecting = false;
  bool changed_key_refused = false;  // this attempt's changed server key was refused by the user
  RemoteProtocol protocol = RemoteProtocol::Sftp;

  static ConnectFormState make(PaneSide side);
  // The saved password is filled in when it can be unprotected.
  static ConnectFormState from_favorite(PaneSide side, const RemoteFavorite& favorite);
};

// Another protocol puts its default port in the field; the same one keeps it.
void select_connect_protocol(ConnectFormState& form, RemoteProtocol protocol);

// Unicode white space off both ends.
std::string trim_form_text(std::string_view text);
// Decimal 0..65535, an optional leading '+', white space around allowed.
std::optional<uint16_t> parse_form_port(std::string_view text);

// The connection the fields describe, or the form's error set ("Host is
// required." / "Invalid port.") and none.
std::optional<RemoteConnection> validate_connect_form(ConnectFormState& form);

// Validates and starts an attempt; false when nothing was started.
bool submit_connect_form(ConnectFormState& form, const ConnectOptions& options = {});

// What one frame's poll of the form's attempt gives the application.
struct ConnectPoll {
  bool repaint = false;                 // still waiting: poll again next frame
  std::optional<RemoteSession> session;  // success: open a tab, close the form
  std::optional<RemoteFavorite> favorite;  // success with "Save as favorite"
};
// Handles at most one event.
ConnectPoll poll_connect_form(ConnectFormState& form);

// The favourite of a connection that succeeded; its password protected when
// asked and possible.
RemoteFavorite favorite_for_connection(const RemoteConnection& connection, bool save_password);
// The favourite a success saves: the form's fields as they stand then, the
// texts as typed (an unreadable port gives the protocol's default one).
RemoteFavorite favorite_from_form(const ConnectFormState& form);
// Replaces the first favourite of the same host, port, user and protocol in
// its place, or appends.
void remember_favorite(std::vector<RemoteFavorite>& favorites, RemoteFavorite favorite);

// The user's answer to the shown question; true refuses the key.
void answer_host_key(ConnectFormState& form, bool refuse);

}  // namespace quillmoor

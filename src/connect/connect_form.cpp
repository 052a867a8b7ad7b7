/*
 * Carries a connection form from typed fields to an open session. Submitting validates the fields,
 * starts an attempt and stores its two channel ends in the form: one delivers events, the other
 * takes the answer to a host key question. The application then polls, one event at a time, until
 * the attempt fails or hands over a session. The form is the only state shared by these steps, so
 * a failed attempt leaves the typed fields ready for another try.
 */
#include "connect/connect_form.h"

#include <charconv>

#include <fmt/format.h>

#include "credential/saved_password.h"
#include "text/lang.h"
#include "text/trim.h"

namespace quillmoor {

ConnectFormState ConnectFormState::make(PaneSide side) {
  ConnectFormState form;
  form.side = side;
  return form;
}

ConnectFormState ConnectFormState::from_favorite(PaneSide side, const RemoteFavorite& favorite) {
  ConnectFormState form = make(side);
  form.protocol = favorite.protocol;
  form.host = favorite.host;
  form.port = std::to_string(favorite.port);
  form.username = favorite.username;
  form.root_path = favorite.root_path;
  form.insecure_http = favorite.insecure_http;
  // When the secret cannot be unprotected the password simply stays empty and the rest of the form
  // is still filled in.
  if (favorite.password_protected)
    if (auto password = unprotect_secret(*favorite.password_protected)) form.password = std::move(*password);
  return form;
}

void select_connect_protocol(ConnectFormState& form, RemoteProtocol protocol) {
  if (form.protocol == protocol) return;
  form.protocol = protocol;
  form.port = std::to_string(protocol_default_port(protocol));
}

std::string trim_form_text(std::string_view text) { return std::string(trim_white_space(text)); }

std::optional<uint16_t> parse_form_port(std::string_view text) {
  std::string trimmed = trim_form_text(text);
  std::string_view digits = trimmed;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // The sign is removed before the length is tested, so "+65535" passes. Five digits are enough
  // for any port and cannot overflow the value; "00022" gives 22 while "000022" is refused.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be consumed, which refuses "22a"; from_chars takes no sign for an unsigned
  // value, so "-1" and "++1" fail too.
  if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::optional<RemoteConnection> validate_connect_form(ConnectFormState& form) {
  // The trimmed copy goes into the connection while the field keeps what was typed.
  std::string host = trim_form_text(form.host);
  if (host.empty()) {
    form.error = tr("Host is required.", "L'hote est requis.");
    return std::nullopt;
  }
  std::optional<uint16_t> port = parse_form_port(form.port);
  if (!port) {
    form.error = tr("Invalid port.", "Port invalide.");
    return std::nullopt;
  }
  RemoteConnection c;
  c.host = std::move(host);
  c.port = *port;
  // User name and password are passed on untrimmed, since spaces in them may be meant.
  c.username = form.username;
  c.password = form.password;
  c.root_path = trim_form_text(form.root_path);
  if (c.root_path.empty()) c.root_path = "/";
  c.insecure_http = form.insecure_http;
  c.protocol = form.protocol;
  return c;
}

bool submit_connect_form(ConnectFormState& form, const ConnectOptions& options) {
  std::optional<RemoteConnection> connection = validate_connect_form(form);
  if (!connection) return false;
  auto attempt = start_connect_attempt(std::move(*connection), options);
  if (!attempt) {
    form.error = attempt.error();
    return false;
  }
  form.error.reset();
  form.host_key_prompt.reset();
  // Must be cleared for each attempt, or a later unrelated failure would be reported as a refused
  // host key.
  form.changed_key_refused = false;
  form.connecting = true;
  form.pending = std::move(attempt->events);
  form.host_key_answer = std::move(attempt->host_key_answer);
  return true;
}

namespace {

// Dropping the receiver makes later polls return at once, and dropping the sender keeps a late
// answer from being sent to a finished attempt.
void end_attempt(ConnectFormState& form, std::string error) {
  form.connecting = false;
  form.pending.reset();
  form.host_key_prompt.reset();
  form.host_key_answer.reset();
  form.error = std::move(error);
}

}  // namespace

ConnectPoll poll_connect_form(ConnectFormState& form) {
  ConnectPoll out;
  if (!form.pending) return out;
  auto got = form.pending->try_recv();
  // Empty means the attempt is still running; another error means its channel closed without a
  // result, which would otherwise leave the form waiting for good.
  if (!got.value) {
    if (got.error == quillops::RecvError::Empty) out.repaint = true;
    else end_attempt(form, tr("Internal connection error.", "Erreur interne de connexion."));
    return out;
  }
  if (auto* failed = std::get_if<connect_event::Failed>(&*got.value)) {
    // The SSH layer calls every refusal an unknown key; this one was known.
    if (form.changed_key_refused)
      end_attempt(form, tr("The host key has changed and was refused.", "La cle hote a change et a ete refusee."));
    else
      end_attempt(form, std::move(failed->message));
  } else if (auto* question = std::get_if<connect_event::HostKeyQuestion>(&*got.value)) {
    // The receiver is kept, because the attempt goes on and its outcome arrives as a later event.
    form.host_key_prompt = std::move(question->prompt);
    out.repaint = true;
  } else if (auto* connected = std::get_if<connect_event::Connected>(&*got.value)) {
    form.host_key_prompt.reset();
    if (form.save_favorite) out.favorite = favorite_from_form(form);
    out.session = std::move(connected->session);
  }
  return out;
}

// Works from the validated connection, so host and root path are already trimmed, unlike in
// favorite_from_form.
RemoteFavorite favorite_for_connection(const RemoteConnection& connection, bool save_password) {
  RemoteFavorite f;
  f.label = connection.username + "@" + connection.host;
  f.protocol = connection.protocol;
  f.host = connection.host;
  f.port = connection.port;
  f.username = connection.username;
  f.root_path = connection.root_path;
  f.insecure_http = connection.insecure_http;
  // Protects the password again on each save; the plain text never enters the record.
  if (save_password) f.password_protected = protect_secret(connection.password);
  return f;
}

RemoteFavorite favorite_from_form(const ConnectFormState& form) {
  RemoteFavorite f;
  f.label = form.username + "@" + form.host;
  f.protocol = form.protocol;
  f.host = form.host;
  f.port = parse_form_port(form.port).value_or(protocol_default_port(form.protocol));
  f.username = form.username;
  f.root_path = form.root_path;
  f.insecure_http = form.insecure_http;
  if (form.save_password) f.password_protected = protect_secret(form.password);
  return f;
}

void remember_favorite(std::vector<RemoteFavorite>& favorites, RemoteFavorite favorite) {
  for (auto& f : favorites) {
    if (f.host == favorite.host && f.port == favorite.port && f.username == favorite.username &&
        f.protocol == favorite.protocol) {
      // The whole record is replaced, label and root path included, so a new favourite without a
      // password also drops the one saved before.
      f = std::move(favorite);
      return;
    }
  }
  favorites.push_back(std::move(favorite));
}

void answer_host_key(ConnectFormState& form, bool refuse) {
  // The kind of question is read before the prompt is cleared below. The flag lets
  // poll_connect_form explain the failure that follows as a refused changed key.
  if (refuse && form.host_key_prompt && std::holds_alternative<host_key::ChangedKey>(*form.host_key_prompt))
    form.changed_key_refused = true;
  form.host_key_prompt.reset();
  // The sender stays in the form, so a further question of the same attempt can be answered too.
  if (form.host_key_answer) form.host_key_answer->send(refuse);
}

}  // namespace quillmoor

/*
 * Opens a remote backend for the protocol a connection names and logs the outcome either way.
 * There are two ways in: a blocking call that cannot ask questions, and an attempt on a detached
 * thread that talks to the interface through two channels. Events travel out on one channel,
 * answers about host keys come back on the other. Both ways meet in connect_and_log, so the log
 * lines do not depend on who asked for the connection.
 */
#include "connect/remote_connect.h"

#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "diagnostics/log.h"
#include "remote/ftp_backend.h"
#include "remote/sftp_backend.h"
#include "remote/webdav_backend.h"

namespace quillmoor {

namespace {

using Connected = std::expected<std::unique_ptr<RemoteBackend>, std::string>;

// Brings the backends' different result types to one: an error moves across unchanged, a pointer
// is converted to the base class the callers hold.
template <class Result>
Connected as_backend(Result result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::unique_ptr<RemoteBackend>(std::move(*result));
}

Connected connect_by_protocol(const RemoteConnection& connection, HostKeyCallback prompt,
                              const ConnectOptions& options) {
  switch (connection.protocol) {
    case RemoteProtocol::Ftp:
      return as_backend(ftp_connect(connection, options.timeouts));
    case RemoteProtocol::WebDav:
      return as_backend(webdav_connect(connection, options.timeouts));
    case RemoteProtocol::Sftp:
      return as_backend(sftp_connect_blocking(connection, std::move(prompt), options.sftp));
  }
  // Reached only when the protocol holds a value that none of the cases names.
  return std::unexpected(std::string("Unknown protocol"));
}

Connected connect_and_log(const RemoteConnection& connection, HostKeyCallback prompt,
                          const ConnectOptions& options) {
  Connected result = connect_by_protocol(connection, std::move(prompt), options);
  // The log gets a pointer into result, so this must run before result is returned. error() may
  // only be read on a failed result, hence the test.
  log_remote_connection(connection, result ? nullptr : &result.error());
  return result;
}

}  // namespace

std::string remote_connection_description(const RemoteConnection& connection) {
  return fmt::format("{} {}@{}:{}", protocol_display_name(connection.protocol), connection.username,
                     connection.host, connection.port);
}

// A null error means success. A pointer to an empty text still gives the "refusee" line, so
// callers must pass null and not an empty string.
std::string remote_connection_log_text(const RemoteConnection& connection, const std::string* error) {
  if (!error) return "Connexion distante etablie : " + remote_connection_description(connection);
  return "Connexion distante refusee : " + remote_connection_description(connection) + " : " + *error;
}

void log_remote_connection(const RemoteConnection& connection, const std::string* error) {
  log_write(error ? LogLevel::Warn : LogLevel::Info, remote_connection_log_text(connection, error), true);
}

Connected connect_remote(const RemoteConnection& connection, const ConnectOptions& options) {
  return connect_and_log(connection, nullptr, options);
}

void remote_connect_thread(quillops::Sender<ConnectEvent> events, RemoteConnection connection,
                           HostKeyCallback prompt, ConnectOptions options) {
  // FTP and WebDAV never ask: the callback (and its event sender) goes now.
  if (connection.protocol != RemoteProtocol::Sftp) prompt.reset();
  Connected result = connect_and_log(connection, std::move(prompt), options);
  if (result) {
    RemoteSession session;
    // The prefix is read from the connection, so it has to be built before the next line moves the
    // connection away.
    session.prefix = remote_location_prefix(connection);
    session.connection = std::move(connection);
    session.backend = std::move(*result);
    // When the form has gone the event is dropped, and the connection with it.
    events.send(connect_event::Connected{std::move(session)});
  } else {
    connection.password.clear();
    events.send(connect_event::Failed{std::move(result.error())});
  }
}

HostKeyCallback host_key_prompt_callback(quillops::Sender<ConnectEvent> events,
                                         quillops::Receiver<bool> answers) {
  struct Prompter {
    quillops::Sender<ConnectEvent> events;
    std::mutex lock;
    quillops::Receiver<bool> answers;
  };
  // std::function needs a target it can copy, and a struct holding a mutex is not copyable. The
  // lambda therefore holds a shared pointer, and copies of the callback use the same answer
  // channel and lock.
  auto prompter = std::make_shared<Prompter>();
  prompter->events = std::move(events);
  prompter->answers = std::move(answers);
  return std::make_shared<std::function<bool(const HostKeyPrompt&)>>([prompter](const HostKeyPrompt& prompt) {
    if (!prompter->events.send(connect_event::HostKeyQuestion{prompt})) return true;
    std::lock_guard guard(prompter->lock);
    std::optional<bool> answer = prompter->answers.recv();
    // True refuses the key, so an answer of false accepts it, and no answer at all becomes a
    // refusal.
    return answer.value_or(true);
  });
}

std::expected<ConnectAttempt, std::string> start_connect_attempt(RemoteConnection connection,
                                                                 ConnectOptions options) {
  auto [event_tx, event_rx] = quillops::channel<ConnectEvent>();
  auto [answer_tx, answer_rx] = quillops::channel<bool>();
  // The callback gets its own copy of the event sender, because the thread below still needs
  // event_tx for its final Connected or Failed.
  HostKeyCallback prompt = host_key_prompt_callback(event_tx, std::move(answer_rx));
  try {
    std::thread(remote_connect_thread, std::move(event_tx), std::move(connection), std::move(prompt),
                std::move(options))
        .detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return ConnectAttempt{std::move(event_rx), std::move(answer_tx)};
}

}  // namespace quillmoor
